// The real WebView2 loader under Wine, which has no runtime: the program says which of the two is
// missing. And the system's SHA-256, which names the bridge script in the content security policy.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "shell/sha256.h"
#include "shell/win32/loader_win32.h"

namespace quellmar {
namespace {

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A folder of its own for one case, removed with what was put in it.
class Folder {
 public:
  Folder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp) + L"quellmar-loader-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~Folder() {
    DeleteFileW((path_ + WEBVIEW2_LOADER_NAME).c_str());
    RemoveDirectoryW(path_.c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

TEST(WebView2Loader, AFolderWithoutTheLoaderSaysToCopyTheWholeFolder) {
  Folder folder;
  auto loader = load_webview2(folder.path());
  ASSERT_FALSE(loader.has_value());
  EXPECT_TRUE(loader.error().starts_with("WebView2Loader.dll is missing beside quellmar.exe in ")) << loader.error();
  EXPECT_NE(loader.error().find("Copy the whole Quellmar folder"), std::string::npos) << loader.error();
}

TEST(WebView2Loader, TheRealLoaderWithoutARuntimeSaysToInstallIt) {
  Folder folder;
  ASSERT_TRUE(CopyFileW(QUELLMAR_TEST_WEBVIEW2_LOADER, (folder.path() + WEBVIEW2_LOADER_NAME).c_str(), FALSE))
      << "the SDK's loader cannot be copied";
  auto loader = load_webview2(folder.path());
  if (!under_wine() && loader.has_value()) return;  // a real Windows with the runtime installed
  ASSERT_FALSE(loader.has_value());
  EXPECT_EQ(loader.error(), runtime_missing_text());
  EXPECT_NE(loader.error().find("Microsoft Edge WebView2 Runtime is not installed"), std::string::npos);
}

TEST(WebView2Loader, AFileThatIsNoLibraryIsNamedAsUnusable) {
  Folder folder;
  HANDLE file = CreateFileW((folder.path() + WEBVIEW2_LOADER_NAME).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "not a library", 13, &written, nullptr);
  CloseHandle(file);
  auto loader = load_webview2(folder.path());
  ASSERT_FALSE(loader.has_value());
  EXPECT_TRUE(loader.error().starts_with("WebView2Loader.dll beside quellmar.exe in ")) << loader.error();
  EXPECT_NE(loader.error().find("cannot be loaded: "), std::string::npos) << loader.error();
}

TEST(WebView2Loader, TheProgramFolderIsTheRunningProgramsOwn) {
  const std::wstring folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'\\');
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_TRUE(std::wstring(path).starts_with(folder));
}

TEST(Sha256, KnownDigestsInBase64) {
  EXPECT_EQ(base64_sha256("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(base64_sha256(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(base64_sha256(std::string(1000, 'a')), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM=");
}

}  // namespace
}  // namespace quellmar
