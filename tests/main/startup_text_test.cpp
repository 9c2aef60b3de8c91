/*
 * Checks that workspace_failure_message builds the startup error text from a reason and the data
 * folder, and that the folder always appears as UTF-8 text even when the path's native name is not
 * valid text. Which case table runs depends on whether the platform stores paths as wide
 * characters, so each platform tests its own kind of invalid name.
 */
#include "main/startup_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace quellmar {
namespace {

namespace fs = std::filesystem;

// True where fs::path holds wchar_t; it picks the table with drive-letter paths and a lone
// surrogate instead of the table with a stray byte.
constexpr bool WIDE_PATHS = std::is_same_v<fs::path::value_type, wchar_t>;

// The whole expected message, word for word: the reason, the folder as shown, then the fixed
// advice, so any change in wording or order fails the test.
std::string message_for(const std::string& shown_root) {
  return "Quellmar could not open its local workspace.\n\nThe local workspace is too large to open safely.\n\n"
         "Data folder: " +
         shown_root +
         "\n\nYour files have been preserved. Observation has not started. Repair or restore workspace.json before "
         "reopening the app.";
}

TEST(WorkspaceFailureMessage, NamesTheDataFolderAsTextEvenWhenItsNameIsNone) {
  struct Case {
    fs::path root;
    std::string shown;
  };
  // A name that is no text (an unpaired surrogate on Windows, a stray byte here) shows U+FFFD.
  const std::vector<Case> cases =
      WIDE_PATHS ? std::vector<Case>{{fs::path(L"C:\\Users\\Zo\u00eb\\Quellmar\\workspace"),
                                      "C:\\Users\\Zo\xc3\xab\\Quellmar\\workspace"},
                                     {fs::path(std::wstring(L"C:\\Users\\data") + wchar_t(0xD800) + L"\\workspace"),
                                      "C:\\Users\\data\xEF\xBF\xBD\\workspace"}}
                 : std::vector<Case>{{fs::path("/home/zo\xc3\xab/Quellmar/workspace"), "/home/zo\xc3\xab/Quellmar/workspace"},
                                     {fs::path("/home/data\xff/workspace"), "/home/data\xEF\xBF\xBD/workspace"}};
  // Each case streams its shown folder, so a failure names the case that broke.
  for (const auto& c : cases) {
    EXPECT_EQ(workspace_failure_message("The local workspace is too large to open safely.", c.root), message_for(c.shown))
        << c.shown;
  }
}

}  // namespace
}  // namespace quellmar
