// Random version-4 UUIDs and the reading of UUID texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmar {

// A new random version-4 UUID in lower-case hyphenated form (36 characters), from the
// operating system's random source.
[[nodiscard]] std::string new_uuid_v4();

// Reads a UUID in one of its standard text forms (32 hex digits; 8-4-4-4-12; that form
// in braces; that form after "urn:uuid:"; either case) and gives it back in lower-case
// hyphenated form. The version is not checked.
[[nodiscard]] std::optional<std::string> parse_uuid_text(std::string_view text);

}  // namespace quellmar
