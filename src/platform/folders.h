// Where the program keeps its data: the user's local application data folder, and the folder the
// system offers for temporary files. Neither is created here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar {

inline constexpr std::string_view LOCAL_APP_DATA_MISSING = "Windows LOCALAPPDATA is required";

// Windows: %LOCALAPPDATA%. Here: $LOCALAPPDATA when set, else $XDG_DATA_HOME, else $HOME/.local/share.
// None of them set is the error LOCAL_APP_DATA_MISSING. A value that is not an absolute path (an
// unexpanded "%USERPROFILE%\AppData\Local", "C:data", "\data") counts as not set: it would put the
// data under whatever folder the program was started from.
[[nodiscard]] std::expected<std::filesystem::path, std::string> local_app_data_folder();

// Windows makes and opens a folder whose name ends in a space or a dot as if the name had none, so a
// path holding such a name shows one folder and writes another, or none at all. The first such name
// in `path`; nothing when there is none. Here names keep every character: always nothing.
[[nodiscard]] std::optional<std::filesystem::path> name_the_system_alters(const std::filesystem::path& path);

// Windows: GetTempPath2W where the system has it, else GetTempPathW. Here: $TMPDIR, else /tmp.
[[nodiscard]] std::expected<std::filesystem::path, std::string> temp_folder();

}  // namespace quellmar
