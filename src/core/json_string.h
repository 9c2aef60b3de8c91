// A text as a JSON string literal, the one way the program writes one: the quotation mark, the
// reverse solidus and U+0000 to U+001F are escaped, everything else (U+007F and non-ASCII
// included) is written as itself. The text is not checked for valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quellmar {

// Appends `text` as a JSON string literal to the end of `out`.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string literal, e.g. the form every error reply carries.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace quellmar
