// What both backends share behind `Shell`: the settings and handlers it was given, the checks it
// makes before it asks the backend for anything, and the few calls each backend answers with its
// own toolkit. Private to the shell; no toolkit here.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "shell/window_actions.h"

namespace quellmar {

// The public calls of `Shell` are these, checked here once; each backend (`Shell::Impl`, one per
// toolkit) derives from it and answers the calls below the line.
class ShellFront {
 public:
  ShellFront() = default;
  ShellFront(const ShellFront&) = delete;
  ShellFront& operator=(const ShellFront&) = delete;
  virtual ~ShellFront() = default;

  // Once only: the settings are kept and the backend opens the window.
  [[nodiscard]] std::expected<void, std::string> build(ShellSettings given);
  // Refused without a window; otherwise the backend's loop.
  [[nodiscard]] std::expected<int, RunFailure> run(Shell::ExitHandler on_exit);
  // Safe from any thread.
  void request_exit(int code);
  // True when there is no such window to hide.
  bool hide_window(std::string_view label);

  // A call whose name belongs to the shell: refused when the action is not granted, names another
  // window or the window is gone; otherwise the backend acts on it and answers it.
  void window_call(ShellCall& call);
  // Tells the application's window event handler, when there is one.
  void notify(WindowEvent event) const;
  // The application's setup step, when there is one.
  [[nodiscard]] std::expected<void, std::string> run_setup_step() const;

  Shell* owner = nullptr;
  ShellSettings settings;
  Shell::CommandHandler command_handler;
  Shell::SetupStep setup_step;
  Shell::WindowEventHandler window_event_handler;
  // The code that run returns, set by request_exit.
  std::atomic<int> exit_code{0};

 protected:
  // What each backend does with its toolkit.
  [[nodiscard]] virtual bool window_exists() const = 0;
  // Opens the display and the window with its web view, from `settings`.
  [[nodiscard]] virtual std::expected<void, std::string> open_window() = 0;
  // Runs the setup step and the loop until the window has gone or the loop is ended, then the
  // exit handler, and lets the window go.
  [[nodiscard]] virtual std::expected<int, RunFailure> run_loop(Shell::ExitHandler on_exit) = 0;
  // Any thread: ends the loop with `exit_code`, at once or as soon as it runs.
  virtual void end_loop() = 0;
  // Main thread: true when the window is hidden afterwards.
  [[nodiscard]] virtual bool hide() = 0;
  // The window exists and the action is granted for it; answers the call.
  virtual void run_window_action(WindowAction action, ShellCall& call) = 0;

 private:
  bool built_ = false;
};

// The backend of this build: defined once per toolkit, beside its `Shell::Impl`.
[[nodiscard]] std::unique_ptr<ShellFront> make_shell_backend();

}  // namespace quellmar
