// Paths as UTF-8 text, for the page and for messages, and back.
#pragma once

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

}  // namespace quellmar
