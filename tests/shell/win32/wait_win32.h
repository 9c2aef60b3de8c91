// Waiting in the Windows suites: the thread's messages are run while a condition is awaited, with
// a bound generous enough for Wine on a busy machine to map and move a window.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace quellmar {

inline void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// True once `done` holds, false when 150 seconds passed first.
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  for (;;) {
    pump_messages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace quellmar
