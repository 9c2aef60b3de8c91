// Time texts: the current UTC time as RFC 3339, and a strict check of RFC 3339 date-times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quellmar {

// e.g. "2026-10-04T12:00:00.123456700+00:00": a fraction of 0, 3, 6 or 9 digits as
// needed, always the offset "+00:00".
[[nodiscard]] std::string now_rfc3339();

// The same text for a given moment: seconds since 1970-01-01T00:00:00 UTC and the
// nanoseconds within that second (0 to 999,999,999).
[[nodiscard]] std::string format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds);

// True for a full RFC 3339 date-time with an offset ("Z" or "+hh:mm"); the lower-case
// "t" and "z" and a space between date and time are accepted as well.
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

}  // namespace quellmar
