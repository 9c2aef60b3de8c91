// Where the program keeps its data: the user's local application data folder, and the folder the
// system offers for temporary files. Neither is created here.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quellmar {

inline constexpr std::string_view LOCAL_APP_DATA_MISSING = "Windows LOCALAPPDATA is required";

// Windows: %LOCALAPPDATA%. Here: $LOCALAPPDATA when set, else $XDG_DATA_HOME, else $HOME/.local/share.
// None of them set is the error LOCAL_APP_DATA_MISSING.
[[nodiscard]] std::expected<std::filesystem::path, std::string> local_app_data_folder();

// Windows: GetTempPath2W where the system has it, else GetTempPathW. Here: $TMPDIR, else /tmp.
[[nodiscard]] std::expected<std::filesystem::path, std::string> temp_folder();

}  // namespace quellmar
