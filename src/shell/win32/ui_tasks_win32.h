// Tasks for the window's thread from any thread: replies made on worker threads, and whatever must
// wait until the current message is done. They run from the thread's message loop, also inside
// the system's own loops (a move or a resize of the window).
#pragma once

#include <windows.h>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quellmar {

class UiTaskQueue {
 public:
  // Made on the thread whose loop runs the tasks; a message-only window receives the wake-ups.
  [[nodiscard]] static std::expected<std::shared_ptr<UiTaskQueue>, std::string> create();
  ~UiTaskQueue();
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // Safe from any thread. Once the queue is closed the task is dropped.
  void post(std::function<void()> task);
  // The loop's thread: drops what waits and every later task, and lets the window go.
  void close();

 private:
  UiTaskQueue() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  HWND window_ = nullptr;  // under mutex_; null once closed
  bool woken_ = false;     // a wake-up is on its way
};

}  // namespace quellmar
