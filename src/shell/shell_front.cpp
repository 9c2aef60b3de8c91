#include "shell/shell_front.h"

#include <utility>

#include "core/json_string.h"

namespace quellmar {

std::expected<void, std::string> ShellFront::build(ShellSettings given) {
  // Once, whatever became of the first: what a backend made for it (a task queue that other
  // threads may post to, the web view's context) is never made again under them.
  if (built_) {
    return std::unexpected("The shell was built already.");
  }
  built_ = true;
  settings = std::move(given);
  return open_window();
}

std::expected<int, RunFailure> ShellFront::run(Shell::ExitHandler on_exit) {
  if (!window_exists()) {
    return std::unexpected(RunFailure{RunFailureKind::not_started, "The window does not exist."});
  }
  return run_loop(std::move(on_exit));
}

void ShellFront::request_exit(int code) {
  exit_code.store(code);
  end_loop();
}

bool ShellFront::hide_window(std::string_view label) {
  if (label != settings.window.label || !window_exists()) {
    return true;  // no such window: nothing to hide
  }
  return hide();
}

void ShellFront::window_call(ShellCall& call) {
  auto action = window_action_for(call.name, call.args, settings.window.label);
  if (!action) {
    call.reply(false, json_string(action.error()));
    return;
  }
  if (!window_exists()) {
    call.reply(false, json_string(window_not_found(settings.window.label)));
    return;
  }
  run_window_action(*action, call);
}

void ShellFront::notify(WindowEvent event) const {
  if (window_event_handler) {
    window_event_handler(settings.window.label, event);
  }
}

std::expected<void, std::string> ShellFront::run_setup_step() const {
  if (!setup_step) {
    return {};
  }
  return setup_step(*owner);
}

}  // namespace quellmar
