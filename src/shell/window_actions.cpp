#include "shell/window_actions.h"

#include <array>
#include <utility>

namespace quellmar {

bool is_shell_call(std::string_view name) { return name.starts_with("plugin:"); }

std::expected<WindowAction, std::string> parse_window_action(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, WindowAction>, 5> GRANTED{{
      {"plugin:window|minimize", WindowAction::minimize},
      {"plugin:window|toggle_maximize", WindowAction::toggle_maximize},
      {"plugin:window|is_maximized", WindowAction::is_maximized},
      {"plugin:window|close", WindowAction::close},
      {"plugin:window|start_dragging", WindowAction::start_dragging},
  }};
  for (const auto& [granted, action] : GRANTED) {
    if (name == granted) {
      return action;
    }
  }
  return std::unexpected("Command " + std::string(name) + " not allowed");
}

std::expected<WindowAction, std::string> window_action_for(std::string_view name, const nlohmann::json& args,
                                                         std::string_view label) {
  auto action = parse_window_action(name);
  if (!action) {
    return action;
  }
  auto given = args.find("label");
  if (given != args.end() && (!given->is_string() || given->get<std::string>() != label)) {
    return std::unexpected(window_not_found(given->is_string() ? given->get<std::string>() : given->dump()));
  }
  return action;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string window_not_found(std::string_view label) { return "Window " + std::string(label) + " not found"; }

}  // namespace quellmar
