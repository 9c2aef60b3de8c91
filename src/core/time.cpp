#include "core/time.h"

#include <chrono>
#include <cstdio>

namespace quellmar {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`.
bool read_digits(std::string_view s, std::size_t pos, std::size_t n, int& value) {
  if (pos + n > s.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(s[pos + i])) return false;
    value = value * 10 + (s[pos + i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::string format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unix_seconds}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{t - day};
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                        static_cast<int>(time.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(n));
  if (nanoseconds != 0) {
    char fraction[16];
    if (nanoseconds % 1'000'000 == 0) {
      n = std::snprintf(fraction, sizeof fraction, ".%03u", nanoseconds / 1'000'000);
    } else if (nanoseconds % 1'000 == 0) {
      n = std::snprintf(fraction, sizeof fraction, ".%06u", nanoseconds / 1'000);
    } else {
      n = std::snprintf(fraction, sizeof fraction, ".%09u", nanoseconds);
    }
    text.append(fraction, static_cast<std::size_t>(n));
  }
  text += "+00:00";
  return text;
}

std::string now_rfc3339() {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  const auto secs = floor<seconds>(now);
  const auto nanos = (now - secs).count();
  return format_rfc3339(secs.time_since_epoch().count(), static_cast<std::uint32_t>(nanos));
}

bool is_rfc3339_date_time(std::string_view s) {
  // date-time = full-date ("T" / "t" / " ") full-time
  int year, month, day, hour, minute, second;
  if (!read_digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !read_digits(s, 5, 2, month) ||
      s[7] != '-' || !read_digits(s, 8, 2, day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (s.size() < 19 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return false;
  if (!read_digits(s, 11, 2, hour) || s[13] != ':' || !read_digits(s, 14, 2, minute) || s[16] != ':' ||
      !read_digits(s, 17, 2, second))
    return false;
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t first = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == first) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int offset_hour, offset_minute;
  if (!read_digits(s, pos + 1, 2, offset_hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
      !read_digits(s, pos + 4, 2, offset_minute))
    return false;
  if (offset_hour > 23 || offset_minute > 59) return false;
  return pos + 6 == s.size();
}

}  // namespace quellmar
