// Small UTF-8 helpers for the length rules: UTF-16 units, scalar values, white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar {

// Removes Unicode White_Space characters from both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// Length in UTF-16 code units of valid UTF-8 text.
[[nodiscard]] std::size_t utf16_length(std::string_view text);
// The length of the valid UTF-8 sequence at `bytes[i]` (1 to 4), storing its scalar
// value in `c`; 0 when the bytes there are not valid UTF-8.
[[nodiscard]] std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& c);
// The value of one hexadecimal digit, either case; -1 for any other character.
[[nodiscard]] int hex_digit_value(char c);
// True when the bytes are valid UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace quellmar
