/*
 * Checks the RFC 3339 timestamp writer and checker, and the UUID maker and reader, against fixed
 * texts. format_rfc3339 takes whole seconds since the epoch plus nanoseconds and must give a UTC
 * text with a numeric +00:00 offset. is_rfc3339_date_time must accept only full date-times that
 * carry an offset. new_uuid_v4 must give lower-case version 4 text, and parse_uuid_text must map
 * each common spelling to the canonical lower-case form, or give nothing.
 */
#include <regex>

#include <gtest/gtest.h>

#include "core/time.h"
#include "core/uuid.h"

namespace quellmar {
namespace {

TEST(Rfc3339, WritesTheFractionOnlyAsLongAsNeeded) {
  // The fraction gets the shortest of 0, 3, 6 or 9 digits that keeps every nonzero digit. For
  // example, 123'456'700 needs all nine because its last nonzero digit is the seventh, while
  // 123'000'000 needs only three.
  const struct {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2026-10-04T12:00:00+00:00"},
      {123'000'000, "2026-10-04T12:00:00.123+00:00"},
      {123'456'000, "2026-10-04T12:00:00.123456+00:00"},
      {123'456'700, "2026-10-04T12:00:00.123456700+00:00"},
      {1, "2026-10-04T12:00:00.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(1'791'115'200, c.nanos), c.text);
  // The epoch itself and a leap day test the calendar arithmetic at its edges.
  EXPECT_EQ(format_rfc3339(0, 0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339(951'782'400, 0), "2000-02-29T00:00:00+00:00");
}

TEST(Rfc3339, NowIsUtcWithTheNumericOffset) {
  const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
  // Twenty calls give the clock's nanoseconds several chances to land on each fraction width the
  // pattern allows.
  for (int k = 0; k < 20; ++k) {
    const std::string now = now_rfc3339();
    EXPECT_TRUE(std::regex_match(now, form)) << now;
    EXPECT_TRUE(is_rfc3339_date_time(now)) << now;
  }
}

TEST(Rfc3339, ChecksFullDateTimesWithAnOffset) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-10-04T12:00:00Z", true},
      {"2026-10-04T12:00:00.5+02:00", true},
      {"2026-10-04t12:00:00z", true},
      {"2026-10-04 12:00:00-05:30", true},
      {"2024-02-29T23:59:60Z", true},
      {"2026-10-04", false},
      {"2026-10-04T12:00:00", false},
      {"", false},
      {"2026-02-29T12:00:00Z", false},
      {"2026-13-04T12:00:00Z", false},
      {"2026-10-04T24:00:00Z", false},
      {"2026-10-04T12:00:00.Z", false},
      {"2026-10-04T12:00:00+0200", false},
      {"2026-10-04T12:00:00Z ", false},
      {"2026-10-04T12:00Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

TEST(Uuid, NewIdsAreRandomVersion4InLowerCase) {
  // The third group must start with 4 and the fourth with 8, 9, a or b. Two calls giving different
  // texts is only a weak check of randomness.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = new_uuid_v4();
  const std::string b = new_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(Uuid, ReadsTheStandardTextForms) {
  const std::string canonical = "6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b";
  for (const char* text : {"6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b", "6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B",
                           "6f1c2a8e3b4d4e5f9a0b1c2d3e4f5a6b", "{6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b}",
                           "urn:uuid:6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b"})
    EXPECT_EQ(parse_uuid_text(text), canonical) << text;
  // These are rejected: empty text, one digit short, an underscore for a dash, braces around the
  // undashed form, and a non-hex digit.
  for (const char* text : {"", "6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6", "6f1c2a8e-3b4d-4e5f-9a0b_1c2d3e4f5a6b",
                           "{6f1c2a8e3b4d4e5f9a0b1c2d3e4f5a6b}", "6g1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b"})
    EXPECT_FALSE(parse_uuid_text(text)) << text;
}

}  // namespace
}  // namespace quellmar
