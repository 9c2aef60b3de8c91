// The workspace core's file services on Windows: UTF-16 paths, the system's error texts, and the
// replace of workspace.json while another process has it open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "core/os.h"
#include "core/workspace.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            (L"quellmar-os-" + std::to_wstring(GetCurrentProcessId()) + L"-Zo\u00eb-\u65e5\u672c");
    fs::remove_all(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// The message as the system words it (Windows and Wine word some differently), one line.
std::string system_message(DWORD code) {
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST_F(WindowsFiles, ErrorTextsAreTheSystemsMessageWithTheCode) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    const std::string text = os::error_text(static_cast<int>(code));
    ASSERT_FALSE(system_message(code).empty());
    EXPECT_EQ(text, system_message(code) + " (os error " + std::to_string(code) + ")");
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
  const auto missing = os::read_file(root_ / "missing" / "workspace.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), os::error_text(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsFiles, FilesUnderNonAsciiFoldersRoundTrip) {
  const fs::path nested = root_ / L"a\u00e9" / L"b";
  ASSERT_TRUE(os::create_directories(nested).has_value());
  ASSERT_TRUE(os::create_directories(nested).has_value()) << "an existing folder is no fault";
  const fs::path file = nested / L"\u00fcber.json";
  EXPECT_EQ(os::file_size(file).value(), std::nullopt);
  EXPECT_FALSE(os::exists(file));
  ASSERT_TRUE(os::write_file(file, "caf\xc3\xa9\r\n", os::Durability::flushed).has_value());
  EXPECT_EQ(os::file_size(file).value(), 7u);
  EXPECT_EQ(os::read_file(file).value(), "caf\xc3\xa9\r\n");
  ASSERT_TRUE(os::write_file(file, "x").has_value());
  EXPECT_EQ(os::read_file(file).value(), "x") << "a write empties the file first";
  ASSERT_TRUE(os::remove_file(file).has_value());
  EXPECT_FALSE(os::exists(file));

  // A file where a folder should be.
  ASSERT_TRUE(os::write_file(root_ / "plain", "").has_value());
  const auto blocked = os::create_directories(root_ / "plain" / "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos);
}

TEST_F(WindowsFiles, RandomBytesComeFromTheSystem) {
  std::array<std::byte, 32> a{};
  std::array<std::byte, 32> b{};
  ASSERT_TRUE(os::random_bytes(a).has_value());
  ASSERT_TRUE(os::random_bytes(b).has_value());
  EXPECT_NE(a, b);
}

TEST_F(WindowsFiles, ReplaceOverwritesTheTargetWhole) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  ASSERT_TRUE(os::write_file(root_ / "workspace.json", "old").has_value());
  ASSERT_TRUE(os::write_file(root_ / "workspace.pending.json", "new").has_value());
  ASSERT_TRUE(os::replace_file(root_ / "workspace.pending.json", root_ / "workspace.json").has_value());
  EXPECT_EQ(os::read_file(root_ / "workspace.json").value(), "new");
  EXPECT_FALSE(os::exists(root_ / "workspace.pending.json"));
}

TEST_F(WindowsFiles, ReplaceWhileAnotherProcessHoldsTheTargetOpen) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  const fs::path target = root_ / "workspace.json";
  const fs::path pending = root_ / "workspace.pending.json";
  const fs::path ready = root_ / "holder.ready";
  ASSERT_TRUE(os::write_file(target, "old").has_value());
  ASSERT_TRUE(os::write_file(pending, "new text").has_value());
  test::RunningProgram holder(test::program_folder() / "platform_file_holder.exe",
                              {target.string(), ready.string()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!os::exists(ready) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(os::exists(ready));

  const auto replaced = os::replace_file(pending, target);
  if (running_under_wine()) {
    // Wine 8 refuses the plain move as Windows does but has no POSIX rename to fall back on: the
    // first refusal is reported and nothing is lost.
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), os::error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(os::read_file(target).value(), "old");
    EXPECT_EQ(os::read_file(pending).value(), "new text");
  } else {
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(os::read_file(target).value(), "new text");
    EXPECT_FALSE(os::exists(pending));
  }
}

TEST_F(WindowsFiles, AWorkspaceLoadsAndSavesUnderANonAsciiRoot) {
  auto workspace = load_workspace(root_ / "workspace");
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  ASSERT_TRUE(save_workspace(*workspace).has_value());
  EXPECT_TRUE(os::exists(root_ / "workspace" / "workspace.json"));
  auto again = load_workspace(root_ / "workspace");
  ASSERT_TRUE(again.has_value()) << again.error();
}

}  // namespace
}  // namespace quellmar
