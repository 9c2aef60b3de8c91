// Where the program keeps its data on Windows, as start-up and the interviewer find it.
#include "main/data_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ai/service.h"

namespace quellmar {
namespace {

// TearDown deletes LOCALAPPDATA by passing nullptr, so no test sees a value set by an earlier one.
class DataFoldersTest : public ::testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }
  static void set_local_app_data(const wchar_t* value) { ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value)); }
};

// The workspace, webview and AI config paths all sit in the Quellmar folder under the same
// LOCALAPPDATA.
TEST_F(DataFoldersTest, AreTheQuellmarFolderUnderLocalAppData) {
  set_local_app_data(L"C:\\Users\\me\\AppData\\Local");
  const auto folders = normal_data_folders();
  ASSERT_TRUE(folders.has_value()) << folders.error();
  EXPECT_EQ(folders->workspace.wstring(), L"C:\\Users\\me\\AppData\\Local\\Quellmar\\workspace");
  EXPECT_EQ(folders->web_view.wstring(), L"C:\\Users\\me\\AppData\\Local\\Quellmar\\webview");
  EXPECT_EQ(ai::private_config_path()->wstring(), L"C:\\Users\\me\\AppData\\Local\\Quellmar\\ai-config.json");
}

TEST_F(DataFoldersTest, ARelativeLocalAppDataIsNotSetForTheWorkspaceAndTheInterviewer) {
  // None of these values is a full path with a drive: an unexpanded variable, a bare name, a
  // drive-relative path and a rooted path without a drive. Each is refused both by start-up and by
  // the AI config lookup.
  for (const wchar_t* value : {L"%USERPROFILE%\\AppData\\Local", L"Local", L"C:Local", L"\\Users\\me\\Local"}) {
    set_local_app_data(value);
    const auto folders = normal_data_folders();
    ASSERT_FALSE(folders.has_value()) << folders->workspace.string();
    EXPECT_EQ(folders.error(), "Windows LOCALAPPDATA is required");
    const auto config = ai::private_config_path();
    ASSERT_FALSE(config.has_value()) << config->string();
    EXPECT_EQ(config.error(), ai::errors::NOT_CONFIGURED_NO_FOLDER);
  }
}

TEST_F(DataFoldersTest, AFolderNameEndingInASpaceOrADotIsRefusedWithOneMessage) {
  struct Case {
    const wchar_t* local_app_data;
    std::string shown_name;
    std::string shown_root;
  };
  // The trailing space or dot is caught in the last segment and in a middle one. The name and root
  // are shown as narrow text converted from the wide value. A trailing backslash does not hide the
  // dot before it.
  const Case cases[] = {
      {L"C:\\Users\\me\\AppData\\Local ", "Local ", "C:\\Users\\me\\AppData\\Local \\Quellmar\\workspace"},
      {L"C:\\Users\\me\\AppData\\Local.", "Local.", "C:\\Users\\me\\AppData\\Local.\\Quellmar\\workspace"},
      {L"C:\\Users\\me \\AppData\\Local", "me ", "C:\\Users\\me \\AppData\\Local\\Quellmar\\workspace"},
      {L"C:\\Users\\Zo\u00eb.\\Local\\", "Zo\xc3\xab.", "C:\\Users\\Zo\xc3\xab.\\Local\\Quellmar\\workspace"},
  };
  for (const auto& c : cases) {
    set_local_app_data(c.local_app_data);
    const auto folders = normal_data_folders();
    ASSERT_FALSE(folders.has_value()) << c.shown_root;
    EXPECT_EQ(folders.error(),
              "Quellmar could not open its local workspace.\n\nThe folder name \"" + c.shown_name +
                  "\" ends in a space or a dot, which Windows drops from folder names, so the workspace would not "
                  "be kept where it is shown. Set LOCALAPPDATA to a folder without such a name.\n\nData folder: " +
                  c.shown_root + "\n\nObservation has not started.");
  }
}

}  // namespace
}  // namespace quellmar
