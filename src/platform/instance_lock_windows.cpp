// The named mutex is created not owned and never waited on: its existence is the lock, and Windows
// removes it once no process has a handle to it. A mutex of that name made by an instance running
// elevated or as another user cannot be opened for full access: CreateMutexW then gives no handle and
// access denied, and that mutex is held all the same.
#include <windows.h>

#include "platform/instance_lock.h"
#include "platform/windows_text.h"

namespace quellmar {

std::expected<LockAttempt, std::string> acquire_instance_lock(std::string_view name) {
  const std::wstring wide_name = widen(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide_name.c_str());
  if (mutex == nullptr) {
    if (GetLastError() == ERROR_ACCESS_DENIED) return LockHeldElsewhere{};
    return std::unexpected(std::string(INSTANCE_LOCK_ERROR));
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return LockHeldElsewhere{};
  }
  return InstanceLock::adopt(reinterpret_cast<std::intptr_t>(mutex));
}

void InstanceLock::release() {
  if (handle_ == NO_HANDLE) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = NO_HANDLE;
}

}  // namespace quellmar
