// The window actions the page may ask of the shell, by their call names
// ("plugin:window|minimize", ...), and the texts of the shell's refusals.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar {

enum class WindowAction { minimize, toggle_maximize, is_maximized, close, start_dragging };

// Calls whose names begin with "plugin:" belong to the shell, never to the application.
[[nodiscard]] bool is_shell_call(std::string_view name);

// One of the five granted actions, or the refusal text for any other shell call.
[[nodiscard]] std::expected<WindowAction, std::string> parse_window_action(std::string_view name);

// "Command NAME not found".
[[nodiscard]] std::string command_not_found(std::string_view name);

}  // namespace quellmar
