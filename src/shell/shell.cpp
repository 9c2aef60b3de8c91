// The shell's public calls, the same on every toolkit: each goes through the checks of
// ShellFront to this build's backend. And the state registry.
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/shell_front.h"

namespace quellmar {

Shell::Shell() : front_(make_shell_backend()) { front_->owner = this; }

Shell::~Shell() = default;

void Shell::set_command_handler(CommandHandler handler) { front_->command_handler = std::move(handler); }
void Shell::set_setup_step(SetupStep step) { front_->setup_step = std::move(step); }
void Shell::set_window_event_handler(WindowEventHandler handler) { front_->window_event_handler = std::move(handler); }

std::expected<void, std::string> Shell::build(ShellSettings settings) { return front_->build(std::move(settings)); }

std::expected<int, RunFailure> Shell::run(ExitHandler on_exit) { return front_->run(std::move(on_exit)); }

void Shell::request_exit(int code) { front_->request_exit(code); }

bool Shell::hide_window(std::string_view label) { return front_->hide_window(label); }

void* Shell::find_state(std::type_index kind) const {
  auto found = states_.find(kind);
  if (found == states_.end()) {
    std::fprintf(stderr, "quellmar: no state of kind %s is managed by the shell\n", kind.name());
    std::abort();
  }
  return found->second.state;
}

}  // namespace quellmar
