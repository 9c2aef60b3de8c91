// Where the local application data folder is: LOCALAPPDATA on Windows; on Linux LOCALAPPDATA when
// set, else $XDG_DATA_HOME, else $HOME/.local/share. Nothing when none of these is known.
#pragma once

#include <filesystem>
#include <optional>

namespace quellmar::ai::detail {
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder();
}
