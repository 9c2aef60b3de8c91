// The few Unicode operations the interviewer's checks need, on UTF-8 text: decoding to scalar
// values, white space as Unicode defines it, and the default lower-case mapping of a whole string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmar::ai::unicode {

// The scalar values of valid UTF-8, or nothing for malformed input.
[[nodiscard]] std::optional<std::u32string> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t scalar);

[[nodiscard]] bool is_white_space(char32_t scalar);
// `text` without leading and trailing White_Space characters (valid UTF-8 expected).
[[nodiscard]] std::u32string_view trim(std::u32string_view text);
// Full default lower-case mapping, with the final-sigma rule.
[[nodiscard]] std::u32string to_lower(std::u32string_view text);

}  // namespace quellmar::ai::unicode
