// The names of a save's new files, in the units of the system's paths.
#include "core/path_text.h"

#include <string>

#include <gtest/gtest.h>

#include "core/utf16.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t TAG = 0x0123456789abcdefULL;
const std::string MARK = ".pending-0123456789abcdef";

// A fresh name for a target near the system's limit still fits it; only the stem gives way, a
// whole character at a time, and the tag and the extension stay. The units are bytes here and
// UTF-16 units on Windows, so each case also says how many units one character takes there.
TEST(FreshPendingName, FitsTheSystemsLimitByShorteningTheStem) {
  struct Case {
    const char* name;
    std::string character;  // the stem is made of these
    std::size_t count;
    std::string extension;
  };
  const std::string e_acute = "\xC3\xA9";               // 2 bytes, 1 UTF-16 unit
  const std::string euro = "\xE2\x82\xAC";              // 3 bytes, 1 unit
  const std::string clef = "\xF0\x9D\x84\x9E";          // 4 bytes, a surrogate pair
  const Case cases[] = {
      {"a short name", "a", 10, ".json"},
      {"one unit below the point where it no longer fits", "a", 255 - 25 - 5, ".json"},
      {"the first name that no longer fits", "a", 255 - 25 - 5 + 1, ".json"},
      {"a name at the limit", "a", 255 - 5, ".json"},
      {"a name at the limit, no extension", "a", 255, ""},
      {"two-byte characters", e_acute, 125, ".json"},
      {"three-byte characters", euro, 83, ".json"},
      {"characters of four bytes, a surrogate pair on Windows", clef, 62, ".json"},
      {"an odd number of four-byte characters", clef, 61, ".j"},
      {"a long extension", "a", 40, "." + std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem;
    for (std::size_t i = 0; i < c.count; ++i) stem += c.character;
    const fs::path folder = path_from_text("folder");
    const fs::path target = folder / path_from_text(stem + c.extension);
    ASSERT_LE(target.filename().native().size(), MAX_NAME_UNITS) << "the case is a name the system takes";

    const fs::path fresh = fresh_pending_path_for(target, TAG);
    EXPECT_EQ(fresh.parent_path(), folder);
    EXPECT_LE(fresh.filename().native().size(), MAX_NAME_UNITS);
    const std::string name = path_to_text(fresh.filename());
    EXPECT_EQ(to_valid_utf8(name), name) << "no character is cut in two";
    ASSERT_GE(name.size(), MARK.size() + c.extension.size());
    const std::string kept = name.substr(0, name.size() - MARK.size() - c.extension.size());
    EXPECT_EQ(name.substr(kept.size()), MARK + c.extension);
    EXPECT_EQ(stem.substr(0, kept.size()), kept) << "the stem is the target's, shortened at its end";
    // Nothing is given up that fits: one more character would pass the limit.
    if (kept.size() < stem.size()) {
      const fs::path longer = path_from_text(stem.substr(0, kept.size() + c.character.size()) + MARK + c.extension);
      EXPECT_GT(longer.native().size(), MAX_NAME_UNITS);
    }
  }
}

// An extension with no room beside the tag is cut at its end; the tag stays whole.
TEST(FreshPendingName, KeepsTheTagWhereTheExtensionAloneNearlyFillsTheName) {
  const std::string extension = "." + std::string(250, 'x');
  const fs::path fresh = fresh_pending_path_for(path_from_text("a" + extension), TAG);
  const std::string name = path_to_text(fresh);
  EXPECT_EQ(fresh.native().size(), MAX_NAME_UNITS);
  EXPECT_EQ(name.substr(0, MARK.size()), MARK);
  EXPECT_EQ(name.substr(MARK.size()), extension.substr(0, MAX_NAME_UNITS - MARK.size()));
}

}  // namespace
}  // namespace quellmar
