// The shell on Win32 and WebView2 (to be written).
#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"

namespace quellmar {

struct Shell::Impl {};

Shell::Shell() : impl_(std::make_unique<Impl>()) {}
Shell::~Shell() = default;

void Shell::set_command_handler(CommandHandler) {}
void Shell::set_setup_step(SetupStep) {}
void Shell::set_window_event_handler(WindowEventHandler) {}
std::expected<void, std::string> Shell::build(ShellSettings) { return std::unexpected("The Windows window is not built yet."); }
std::expected<int, std::string> Shell::run(ExitHandler) { return std::unexpected("The Windows window is not built yet."); }
void Shell::request_exit(int) {}
bool Shell::hide_window(std::string_view) { return true; }

}  // namespace quellmar
