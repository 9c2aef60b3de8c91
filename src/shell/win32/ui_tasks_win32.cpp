#include "shell/win32/ui_tasks_win32.h"

#include <utility>

#include "platform/windows_text.h"

namespace quellmar {

namespace {

constexpr const wchar_t* TASK_WINDOW_CLASS = L"QuellmarUiTasks";
constexpr UINT WM_RUN_TASKS = WM_APP + 1;

std::string cannot_make(DWORD error) {
  return "The window's task queue cannot be made: " + system_text(HRESULT_FROM_WIN32(error));
}

}  // namespace

std::expected<std::shared_ptr<UiTaskQueue>, std::string> UiTaskQueue::create() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = TASK_WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(cannot_make(GetLastError()));
  }
  std::shared_ptr<UiTaskQueue> queue(new UiTaskQueue());
  HWND window = CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (window == nullptr) {
    return std::unexpected(cannot_make(GetLastError()));
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  queue->window_ = window;
  return queue;
}

UiTaskQueue::~UiTaskQueue() { close(); }

void UiTaskQueue::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (window_ == nullptr) {
    lock.unlock();
    task = nullptr;  // what it holds may post again while it goes
    return;
  }
  tasks_.push_back(std::move(task));
  if (!woken_) {
    woken_ = PostMessageW(window_, WM_RUN_TASKS, 0, 0) != FALSE;
  }
}

void UiTaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  HWND window = nullptr;
  {
    std::scoped_lock lock(mutex_);
    window = std::exchange(window_, nullptr);
    dropped.swap(tasks_);
  }
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  // Dropped outside the lock: a task's captures may post on their way out (an unanswered reply).
  dropped.clear();
}

LRESULT CALLBACK UiTaskQueue::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_RUN_TASKS) {
    if (auto* queue = reinterpret_cast<UiTaskQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      queue->run_pending();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void UiTaskQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::scoped_lock lock(mutex_);
    woken_ = false;
    batch.swap(tasks_);
  }
  // Tasks posted while these run wait for the next wake-up, so a task that posts itself again
  // never keeps the loop from its other messages.
  while (!batch.empty()) {
    std::function<void()> task = std::move(batch.front());
    batch.pop_front();
    task();
    {
      std::scoped_lock lock(mutex_);
      if (window_ == nullptr) {
        break;  // a task closed the queue: the rest is dropped
      }
    }
  }
}

}  // namespace quellmar
