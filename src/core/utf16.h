// UTF-16 at the border to the operating system: decoding what it hands back, and cutting text the way a
// fixed-size UTF-16 buffer would. Inside the program every text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar {

// UTF-16 units that a window title may hold, as the operating system's 257-unit buffer leaves them.
inline constexpr std::size_t MAX_TITLE_UNITS = 256;

// Each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view units);
// Each byte that does not start a valid sequence becomes U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);
// The text with each invalid byte sequence replaced by U+FFFD, as utf8_to_utf16 does.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);
// Latin-1 (the X11 STRING type) to UTF-8.
[[nodiscard]] std::string latin1_to_utf8(std::string_view bytes);
// The first `max_units` UTF-16 units of `text`, as a buffer of that size would hold them: a surrogate
// pair split by the cut leaves U+FFFD. Invalid UTF-8 is replaced as in utf8_to_utf16.
[[nodiscard]] std::string cut_to_utf16_units(std::string_view text, std::size_t max_units);
// The file name of an image path: what follows its last '\' or '/', with A-Z lower-cased.
[[nodiscard]] std::string process_name_from_path(std::string_view path);

}  // namespace quellmar
