// Paths as UTF-8 text, for the page and for messages, and back; the names of a save's new files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quellmar {

// The path as UTF-8 text; what is not valid (an unpaired UTF-16 surrogate on Windows,
// a stray byte here) becomes U+FFFD.
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);
// The same in double quotes, as a message names a file or folder.
[[nodiscard]] std::string quoted_path(const std::filesystem::path& path);
// The path that UTF-8 text names, character for character on every system; a byte that starts no
// valid sequence becomes U+FFFD on Windows and stays as it is here.
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);

// The one rule for the name of the new file that a save writes beside `target` and then moves onto
// it, in `target`'s folder: "<stem>.pending<ext>" (workspace.json: workspace.pending.json; an
// export's quellmar-session-<id>.json: quellmar-session-<id>.pending.json). A file is never its own.
[[nodiscard]] std::filesystem::path pending_path_for(const std::filesystem::path& target);
// The same with a fresh tag, for folders that others write to: "<stem>.pending-<tag as 16 lower-case
// hexadecimal digits><ext>". Its name never passes MAX_NAME_UNITS: the stem is shortened first, a whole
// character at a time, and the extension only where it leaves no room for the tag.
[[nodiscard]] std::filesystem::path fresh_pending_path_for(const std::filesystem::path& target, std::uint64_t tag);
// Fresh names a save tries before it gives up: each is taken only by chance (or by someone who can
// see the folder and fills it with names of this form).
inline constexpr int FRESH_PENDING_NAME_TRIES = 16;
// The longest name of one entry in a folder, in the units of the system's paths: 255 bytes on Linux,
// 255 UTF-16 units on Windows.
inline constexpr std::size_t MAX_NAME_UNITS = 255;

}  // namespace quellmar
