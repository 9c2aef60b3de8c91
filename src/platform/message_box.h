// A message for the user when the program cannot go on (the lock, the workspace), before any window.
// Windows: MessageBoxW; here: a modal GTK dialog. Both titled "Quellmar" with an information icon.
#pragma once

#include <string_view>

namespace quellmar {

inline constexpr std::string_view MESSAGE_CAPTION = "Quellmar";

// Blocks until the user dismisses it. Where no display can be opened the text goes to standard error.
void show_message(std::string_view text);

}  // namespace quellmar
