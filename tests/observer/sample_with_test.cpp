// The steps both samplers share, driven through a fake reading that records what was asked of it.
#include "observer/foreground_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmar {
namespace {

// Returns fixed answers and logs, in order, each question sample_with asks, so a test can see
// whether the title was read at all.
class FakeReader final : public ForegroundReader {
 public:
  FakeReader(std::optional<std::string> path, std::optional<std::string> title)
      : path_(std::move(path)), title_(std::move(title)) {}
  std::optional<std::string> image_path() override {
    calls.push_back("path");
    return path_;
  }
  std::optional<std::string> window_title() override {
    calls.push_back("title");
    return title_;
  }
  std::vector<std::string> calls;

 private:
  std::optional<std::string> path_;
  std::optional<std::string> title_;
};

// Allowed names in lower case; the cases show that only the last path component is compared, with
// ASCII case ignored.
const std::vector<std::string> ALLOWED = {"excel.exe", "notepad.exe"};
const std::vector<std::string> PATH_ONLY = {"path"};
const std::vector<std::string> PATH_THEN_TITLE = {"path", "title"};

TEST(SampleWith, ReadsTheTitleOnlyForAnAllowedApplicationWithTitlesCaptured) {
  struct Case {
    const char* what;
    std::optional<std::string> path;
    std::optional<std::string> title;
    TitleCapture titles;
    ForegroundSample expected;
    std::vector<std::string> calls;
  };
  // The title is read only for an allowed application with TitleCapture::read; an empty or
  // unreadable title becomes nullopt, and a disallowed or missing application gives an empty
  // sample without the title ever being asked for.
  const std::vector<Case> cases = {
      {"allowed, titles on", R"(C:\Office\EXCEL.EXE)", "Budget", TitleCapture::read, {"excel.exe", "Budget"},
       PATH_THEN_TITLE},
      {"allowed, titles off", R"(C:\Office\EXCEL.EXE)", "Budget", TitleCapture::skip, {"excel.exe", std::nullopt},
       PATH_ONLY},
      {"allowed, empty title", "C:/Windows/notepad.exe", "", TitleCapture::read, {"notepad.exe", std::nullopt},
       PATH_THEN_TITLE},
      {"allowed, unreadable title", "C:/Windows/notepad.exe", std::nullopt, TitleCapture::read,
       {"notepad.exe", std::nullopt}, PATH_THEN_TITLE},
      {"outside the scope, titles on", R"(C:\Mail\mail.exe)", "Private", TitleCapture::read, {}, PATH_ONLY},
      {"outside the scope, titles off", R"(C:\Mail\mail.exe)", "Private", TitleCapture::skip, {}, PATH_ONLY},
      {"no foreground", std::nullopt, "Unseen", TitleCapture::read, {}, PATH_ONLY},
      {"allowed name only as a folder", R"(C:\excel.exe\other.exe)", "x", TitleCapture::read, {}, PATH_ONLY},
      {"a name that differs beyond ASCII case", R"(C:\EXCEL.EXE )", "x", TitleCapture::read, {}, PATH_ONLY},
  };
  for (const auto& c : cases) {
    FakeReader reader(c.path, c.title);
    // Checks both the sample and the log of reads, so an unwanted title read fails even when the
    // sample itself is right.
    EXPECT_EQ(sample_with(reader, ALLOWED, c.titles), c.expected) << c.what;
    EXPECT_EQ(reader.calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace quellmar
