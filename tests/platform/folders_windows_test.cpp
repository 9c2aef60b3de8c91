#include "platform/folders.h"

#include <windows.h>

#include <gtest/gtest.h>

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

TEST(TempFolder, IsTheFolderWindowsReportsForTemporaryFiles) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"C:\\scratch\\quellmar"));
  const auto folder = temp_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->wstring(), L"C:\\scratch\\quellmar\\");
}

}  // namespace
}  // namespace quellmar
