#include "platform/folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quellmar {
namespace {

TEST(LocalAppDataFolder, IsLocalAppDataWhateverItsLengthOrCharacters) {
  const std::wstring values[] = {
      L"C:\\Users\\Zo\u00eb\\AppData\\Local",
      L"C:\\" + std::wstring(300, L'x') + L"\\AppData\\Local",  // longer than the first buffer
  };
  for (const auto& value : values) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value.c_str()));
    const auto folder = local_app_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->wstring(), value);
  }
}

TEST(LocalAppDataFolder, MissingOrEmptyIsTheFixedError) {
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value));
    const auto folder = local_app_data_folder();
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Windows LOCALAPPDATA is required");
  }
}

TEST(LocalAppDataFolder, ARelativeValueCountsAsNotSet) {
  const wchar_t* values[] = {
      L"%USERPROFILE%\\AppData\\Local",  // left unexpanded
      L"Local",
      L"AppData\\Local",
      L"C:Users\\me\\AppData\\Local",  // the current folder of drive C:
      L"\\Users\\me\\AppData\\Local",  // the root of the current drive
      L".\\Local",
  };
  for (const wchar_t* value : values) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value));
    const auto folder = local_app_data_folder();
    ASSERT_FALSE(folder.has_value()) << folder->string();
    EXPECT_EQ(folder.error(), "Windows LOCALAPPDATA is required");
  }
  for (const wchar_t* value : {L"C:\\Users\\me\\AppData\\Local", L"C:/Users/me/AppData/Local",
                               L"\\\\server\\share\\me\\Local"}) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", value));
    const auto folder = local_app_data_folder();
    ASSERT_TRUE(folder.has_value()) << std::filesystem::path(value).string() << ": " << folder.error();
    EXPECT_EQ(folder->wstring(), value);
  }
}

TEST(NameTheSystemAlters, IsTheFirstFolderNameEndingInASpaceOrADot) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;  // none: the path is kept as named
  };
  const Case cases[] = {
      {L"C:\\Users\\me\\AppData\\Local\\Quellmar\\workspace", nullptr},
      {L"C:\\Users\\me\\AppData\\Local \\Quellmar\\workspace", L"Local "},
      {L"C:\\Users\\me\\AppData\\Local.\\Quellmar\\workspace", L"Local."},
      {L"C:\\Users\\me.\\AppData\\Local \\Quellmar\\workspace", L"me."},
      {L"C:\\data\\Local\\Quellmar ", L"Quellmar "},
      {L"C:\\data\\...\\Quellmar", L"..."},
      {L"\\\\server\\share\\me \\Quellmar", L"me "},
      // A name may hold spaces and dots anywhere but at its end; "." and ".." are the folders around it.
      {L"C:\\Program Files\\v1.2\\.config\\Quellmar", nullptr},
      {L"C:\\Users\\me\\..\\me\\.\\Quellmar", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = name_the_system_alters(std::filesystem::path(c.path));
    if (c.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << std::filesystem::path(c.path).string();
    } else {
      ASSERT_TRUE(name.has_value()) << std::filesystem::path(c.path).string();
      EXPECT_EQ(name->wstring(), c.name);
    }
  }
}

TEST(TempFolder, IsTheFolderWindowsReportsForTemporaryFiles) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"C:\\scratch\\quellmar"));
  const auto folder = temp_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->wstring(), L"C:\\scratch\\quellmar\\");
}

}  // namespace
}  // namespace quellmar
