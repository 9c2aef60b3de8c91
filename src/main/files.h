// File helpers of the command surface: paths as text for the page, and whole-file
// writes that replace a file in one step.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quellmar {

// The path as UTF-8 text; what is not valid (an unpaired UTF-16 surrogate on Windows,
// a stray byte here) becomes U+FFFD.
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);
// The path that UTF-8 text names, character for character on every system; a byte that starts no
// valid sequence becomes U+FFFD on Windows and stays as it is here.
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);

// Writes the bytes to a sibling file and moves it onto `file`, so a reader sees the old
// content or the new, never a part. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file,
                                                                    std::string_view bytes);

}  // namespace quellmar
