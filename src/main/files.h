// File helpers of the command surface: whole-file writes that replace a file in one step.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quellmar {

// Writes the bytes to a sibling file, flushes it and moves it onto `file`, so a reader sees the old
// content or the new, never a part, and the answer comes once the new content is on disk. A new file
// is its user's alone; a replaced one keeps who may read it. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file,
                                                                    std::string_view bytes);

}  // namespace quellmar
