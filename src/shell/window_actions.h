// The window actions the page may ask of the shell, by their call names
// ("plugin:window|minimize", ...), and the texts of the shell's refusals.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quellmar {

enum class WindowAction { minimize, toggle_maximize, is_maximized, close, start_dragging };

// Calls whose names begin with "plugin:" belong to the shell, never to the application.
[[nodiscard]] bool is_shell_call(std::string_view name);

// One of the five granted actions, or the refusal text for any other shell call.
[[nodiscard]] std::expected<WindowAction, std::string> parse_window_action(std::string_view name);

// The granted action that a shell call asks of the window `label`, or the refusal text: an
// action that is not granted, or another window's label ("Window NAME not found").
[[nodiscard]] std::expected<WindowAction, std::string> window_action_for(std::string_view name,
                                                                       const nlohmann::json& args,
                                                                       std::string_view label);

// The refusal of start_dragging when no press of the primary button is there to move from.
inline constexpr std::string_view NO_PRESS_TO_DRAG = "There is no pointer press to move the window from.";

// "Command NAME not found": no one takes a call of that name.
[[nodiscard]] std::string command_not_found(std::string_view name);

// "Window LABEL not found": a call for a window that is not ours, or for ours once it has gone.
[[nodiscard]] std::string window_not_found(std::string_view label);

}  // namespace quellmar
