#include "core/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmar {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf16ToUtf8, ReplacesEachUnpairedSurrogate) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {u"plain", "plain"},
      {u"Zürich", "Zürich"},
      {u"\xD83D\xDE00", "😀"},
      {std::u16string(1, u'\xD83D'), FFFD},
      {std::u16string(1, u'\xDE00'), FFFD},
      {std::u16string{u'a', u'\xD83D', u'b'}, "a" + FFFD + "b"},
      {std::u16string{u'\xDE00', u'\xD83D'}, FFFD + FFFD},  // wrong order is two halves
      {std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, FFFD + "😀"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.expected);
}

TEST(Utf8ToUtf16, ReplacesIllFormedSequences) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"Zürich 😀", u"Zürich 😀"},
      {"\xFF", u"\xFFFD"},
      {"a\xC3", u"a\xFFFD"},                 // cut sequence at the end
      {"\xE2\x82z", u"\xFFFD" u"z"},         // cut sequence, then ASCII
      {"\xC0\xAF", u"\xFFFD\xFFFD"},         // overlong '/'
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.text), c.expected) << c.text;
}

TEST(CutToUtf16Units, KeepsTheFirstUnitsAsAFixedBufferWould) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short", 256, "short"},
      {"abcdef", 3, "abc"},
      {"ééé", 2, "éé"},
      {"😀😀", 2, "😀"},
      {"😀😀", 3, "😀" + FFFD},  // the second pair loses its low half
      {"", 256, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_to_utf16_units(c.text, c.units), c.expected) << c.text;
}

TEST(Latin1ToUtf8, MapsEveryByteToItsCodePoint) {
  EXPECT_EQ(latin1_to_utf8("Caf\xe9 \xa9"), "Café ©");
}

TEST(ProcessNameFromPath, TakesTheLastPartAndLowerCasesAsciiOnly) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"(C:\Program Files\Microsoft Office\EXCEL.EXE)", "excel.exe"},
      {"C:/tools/Notepad.exe", "notepad.exe"},
      {R"(C:\mixed/dir\Tool.EXE)", "tool.exe"},
      {"/usr/bin/firefox.exe", "firefox.exe"},
      {"NoSeparator.Exe", "noseparator.exe"},
      {R"(C:\dir\)", ""},
      {R"(C:\ÄPFEL.EXE)", "Äpfel.exe"},  // non-ASCII capitals stay
  };
  for (const auto& c : cases) EXPECT_EQ(process_name_from_path(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace quellmar
