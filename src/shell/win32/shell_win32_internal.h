// What the Windows shell holds: the frameless window, the web view inside it, the queue of tasks
// for the window's thread and the state of the run. Private to the shell.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"
#include "shell/shell_front.h"
#include "shell/win32/ui_tasks_win32.h"
#include "shell/win32/view_win32.h"
#include "shell/win32/window_win32.h"

namespace quellmar {

struct Shell::Impl final : ShellFront {
  bool com_ready = false;
  // Made once by build and kept to the end, so that other threads may post to it at any time.
  std::shared_ptr<UiTaskQueue> tasks;
  std::unique_ptr<FrameWindow> window;
  std::unique_ptr<WebViewHost> host;

  bool loop_running = false;
  // A call from our page has arrived: a failure of the web view now ends a running page.
  bool page_started = false;
  std::optional<RunFailure> failure;
  bool resize_notice_queued = false;
  // The close request has run: the window is going, and a failure of the web view is no news.
  bool close_began = false;
  // Windows asked whether its session may end: a failure now may be the runtime ending its
  // processes with the session, so it waits for the answer.
  bool session_end_asked = false;
  std::optional<std::string> failure_while_asked;
  Shell::ExitHandler exit_handler;
  bool exit_handler_ran = false;

  ~Impl() override;

  [[nodiscard]] bool window_exists() const override { return window != nullptr && window->handle() != nullptr; }
  [[nodiscard]] std::expected<void, std::string> open_window() override;
  [[nodiscard]] std::expected<int, RunFailure> run_loop(ExitHandler on_exit) override;
  void end_loop() override;
  [[nodiscard]] bool hide() override;
  [[nodiscard]] FrameWindowEvents window_events();
  [[nodiscard]] WebViewHost::Events host_events();
  void run_window_action(WindowAction action, ShellCall& call) override;
  // Coalesces a burst of size changes into one notice for the page.
  void queue_resize_notice();
  // The web view is gone: the window closes as on a close request, and the run reports why.
  void web_view_failed(std::string text);
  // Later, from the loop: never inside the web view's own event that asked for it.
  void close_later();
  void session(SessionEnd step);
  // The final exit event, once: at the loop's end, or before a session's end lets the process go.
  void run_exit_handler();
};

}  // namespace quellmar
