// The workspace core's file services on Windows: UTF-16 paths, the system's error texts, long paths,
// saves and loads while another program holds the files open, for a moment or for good, refusals
// that do not go away, workspace files reached through links, and the access a replaced file keeps.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/os_windows.h"
#include "core/workspace.h"
#include "fixtures.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t LIMIT = 1000;

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Creates or empties the file and writes the bytes, as any other program would.
std::expected<void, std::string> put(const fs::path& file, std::string_view bytes) {
  HANDLE h = CreateFileW(os::full_long_form(file.native()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(os::error_text(static_cast<int>(GetLastError())));
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || written != bytes.size()) return std::unexpected(std::string("short write"));
  return {};
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save's two steps in the folder of `target`, as the workspace and the exports take them.
std::expected<fs::path, std::string> write_pending(const fs::path& target, std::string_view bytes,
                                                   os::PendingName naming) {
  auto folder = os::SaveFolder::open_for(target);
  if (!folder) return std::unexpected(folder.error());
  return folder->write_pending(bytes, naming);
}
std::expected<void, std::string> replace(const fs::path& pending, const fs::path& target) {
  auto folder = os::SaveFolder::open_for(target);
  if (!folder) return std::unexpected(folder.error());
  return folder->replace_target(pending);
}

// Removes the folder and everything in it; `dir` in the \\?\ form, so that deep folders go too.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(dir + L"\\" + name);
      } else {
        DeleteFileW((dir + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / (L"quellmar-os-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                         std::to_wstring(GetTickCount64()) + L"-Zo\u00eb-\u65e5\u672c");
    remove_tree(L"\\\\?\\" + fs::absolute(root_).native());
  }
  void TearDown() override { remove_tree(L"\\\\?\\" + fs::absolute(root_).native()); }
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
  const auto missing = os::read_file(root_ / "missing" / "workspace.json", LIMIT);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), os::error_text(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsFiles, ReadsStopOnePastTheLimitAndRefuseDevices) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  const fs::path file = root_ / "workspace.json";
  ASSERT_TRUE(put(file, "0123456789").has_value());
  EXPECT_EQ(os::read_file(file, 4).value(), "01234");
  EXPECT_EQ(os::read_file(file, 10).value(), "0123456789");
  // A device answers reads for ever (or never); it is no file to load.
  const auto device = os::read_file(L"\\\\.\\NUL", LIMIT);
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), os::error_text(ERROR_NOT_SUPPORTED));
}

TEST_F(WindowsFiles, FilesUnderNonAsciiFoldersRoundTrip) {
  const fs::path nested = root_ / L"a\u00e9" / L"b";
  ASSERT_TRUE(os::create_directories(nested).has_value());
  ASSERT_TRUE(os::create_directories(nested).has_value()) << "an existing folder is no fault";
  const fs::path file = nested / L"\u00fcber.json";
  EXPECT_EQ(os::file_size(file).value(), std::nullopt);
  EXPECT_FALSE(os::exists(file));
  ASSERT_TRUE(put(file, "caf\xc3\xa9\r\n").has_value());
  EXPECT_EQ(os::file_size(file).value(), 7u);
  EXPECT_EQ(os::read_file(file, LIMIT).value(), "caf\xc3\xa9\r\n");
  ASSERT_TRUE(put(file, "x").has_value());
  EXPECT_EQ(os::read_file(file, LIMIT).value(), "x") << "a write empties the file first";
  ASSERT_TRUE(os::remove_file(file).has_value());
  EXPECT_FALSE(os::exists(file));

  // A file where a folder should be.
  ASSERT_TRUE(put(root_ / "plain", "").has_value());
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
  ASSERT_TRUE(put(root_ / "workspace.json", "old").has_value());
  ASSERT_TRUE(put(root_ / "workspace.pending.json", "new").has_value());
  ASSERT_TRUE(replace(root_ / "workspace.pending.json", root_ / "workspace.json").has_value());
  EXPECT_EQ(os::read_file(root_ / "workspace.json", LIMIT).value(), "new");
  EXPECT_FALSE(os::exists(root_ / "workspace.pending.json"));
}

// The file's access list in the system's text form ("D:P(A;;FA;;;SY)..."), or its refusal's code.
std::wstring access_text(const fs::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return L"refused " + std::to_wstring(code);
  LPWSTR text = nullptr;
  std::wstring out = L"unwritten";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

// The running user's SID in text form.
std::wstring my_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"?";
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  const BOOL told = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!told || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return L"?";
  std::wstring text = sid;
  LocalFree(sid);
  return text;
}

// Gives the file the access list `text` describes, with "$me" standing for the running user.
void set_access(const fs::path& file, std::wstring text) {
  for (std::size_t at; (at = text.find(L"$me")) != std::wstring::npos;) text.replace(at, 3, my_sid());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD code = SetNamedSecurityInfoW(const_cast<LPWSTR>(file.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr,
                                           dacl, nullptr);
  LocalFree(descriptor);
  ASSERT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS));
}

// What the CreateFileW that makes a pending file was given, seen through the seam.
struct SeenCreate {
  std::wstring name;
  DWORD access;
  DWORD share;
  DWORD disposition;
  std::wstring security;  // the list given, in the system's text form; empty for none
};
std::vector<SeenCreate> seen_creates;
int creates_to_refuse_as_taken = 0;

std::uint32_t watched_create(const wchar_t* name, std::uint32_t access, std::uint32_t share, void* security,
                             std::uint32_t disposition, std::uint32_t) {
  SeenCreate seen{name, access, share, disposition, {}};
  auto* attributes = static_cast<SECURITY_ATTRIBUTES*>(security);
  LPWSTR text = nullptr;
  if (attributes != nullptr && attributes->lpSecurityDescriptor != nullptr &&
      ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, nullptr)) {
    seen.security = text;
    LocalFree(text);
  }
  seen_creates.push_back(seen);
  if (creates_to_refuse_as_taken > 0) {
    --creates_to_refuse_as_taken;
    return ERROR_FILE_EXISTS;
  }
  return 0;
}

class WatchedCreates {
 public:
  WatchedCreates() {
    seen_creates.clear();
    creates_to_refuse_as_taken = 0;
    os::watch_pending_creates(watched_create);
  }
  ~WatchedCreates() { os::watch_pending_creates(nullptr); }
  WatchedCreates(const WatchedCreates&) = delete;
  WatchedCreates& operator=(const WatchedCreates&) = delete;
};

// The pending file is made new, shared with nobody, with the security it keeps given at its create:
// the replaced file's list (with its protection) where that is a file of the saver's, else a
// protected list for the saver alone. Wine keeps no list of its own (it answers from the mode bits
// and never shows the protection), so the list given is checked here, and what the file ends with
// only on Windows.
TEST_F(WindowsFiles, APendingFileIsMadeNewWithTheListItKeepsAndSharedWithNobody) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  const fs::path target = root_ / "workspace.json";
  const std::wstring alone = L"D:P(A;;FA;;;" + my_sid() + L")";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool hands_on;  // false: the saver's alone
  };
  const std::vector<Case> cases = {
      {"no file yet", [] {}, false},
      {"a file of the saver's as its folder passes it on", [&] { ASSERT_TRUE(put(target, "old").has_value()); }, true},
      {"a file of the saver's, its list set by hand", [&] {
         ASSERT_TRUE(put(target, "old").has_value());
         set_access(target, L"D:P(A;;FA;;;SY)(A;;FA;;;$me)(A;;FA;;;WD)");
       }, true},
      {"a leftover at the pending name", [&] {
         ASSERT_TRUE(put(target, "old").has_value());
         ASSERT_TRUE(put(root_ / "workspace.pending.json", "left by an earlier save").has_value());
       }, true},
      {"a folder at the name", [&] { ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::wstring before = access_text(target);
    WatchedCreates watch;
    const auto pending = write_pending(target, "new", os::PendingName::own);
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(seen_creates.size(), 1u);
    const SeenCreate& seen = seen_creates[0];
    EXPECT_EQ(fs::path(seen.name).filename(), fs::path(L"workspace.pending.json"));
    EXPECT_EQ(seen.disposition, static_cast<DWORD>(FILE_CREATE)) << "never an entry that is there";
    EXPECT_EQ(seen.share, 0u) << "shared with nobody while it is written";
    EXPECT_EQ(seen.access & (GENERIC_READ | WRITE_DAC), 0u) << "no list is set after the create";
    EXPECT_EQ(seen.security, c.hands_on ? before : alone);
    EXPECT_EQ(os::read_file(*pending, LIMIT).value(), "new");
    // Wine builds a list of its own from the mode bits that it makes of the one given.
    if (!running_under_wine()) {
      EXPECT_EQ(access_text(*pending), seen.security) << "the file has the list it was made with";
    }
    ASSERT_TRUE(os::remove_file(*pending).has_value());
    remove_tree(os::full_long_form(target.native()));
    DeleteFileW(target.c_str());
  }
}

// A fresh name that is taken is left to whoever took it, and another is made.
TEST_F(WindowsFiles, AFreshPendingNameThatIsTakenIsLeftAloneAndAnotherMade) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  const fs::path target = root_ / "a.json";
  ASSERT_TRUE(put(target, "old").has_value());
  ASSERT_TRUE(put(root_ / "a.pending.json", "my notes").has_value());
  WatchedCreates watch;
  creates_to_refuse_as_taken = 2;
  const auto pending = write_pending(target, "new", os::PendingName::fresh);
  ASSERT_TRUE(pending.has_value()) << pending.error();
  ASSERT_EQ(seen_creates.size(), 3u);
  EXPECT_NE(seen_creates[0].name, seen_creates[1].name);
  EXPECT_NE(seen_creates[1].name, seen_creates[2].name);
  EXPECT_EQ(seen_creates[2].name, pending->native());
  for (const SeenCreate& seen : seen_creates) {
    EXPECT_EQ(seen.disposition, static_cast<DWORD>(FILE_CREATE));
    const std::wstring name = fs::path(seen.name).filename().native();
    EXPECT_TRUE(name.starts_with(L"a.pending-") && name.ends_with(L".json") && name.size() == 31) << fs::path(name).string();
  }
  EXPECT_EQ(os::read_file(*pending, LIMIT).value(), "new");
  EXPECT_EQ(os::read_file(root_ / "a.pending.json", LIMIT).value(), "my notes");
  ASSERT_TRUE(replace(*pending, target).has_value());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "a.pending.json"}));
}

TEST_F(WindowsFiles, ReplaceWhileAnotherProcessHoldsTheTargetOpen) {
  ASSERT_TRUE(os::create_directories(root_).has_value());
  const fs::path target = root_ / "workspace.json";
  const fs::path pending = root_ / "workspace.pending.json";
  const fs::path ready = root_ / "holder.ready";
  ASSERT_TRUE(put(target, "old").has_value());
  ASSERT_TRUE(put(pending, "new text").has_value());
  test::RunningProgram holder(test::program_folder() / "platform_file_holder.exe",
                              {target.string(), ready.string()});
  // A busy machine's Wine may take long to start a program; the wait ends as soon as it holds the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (!os::exists(ready) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(os::exists(ready));

  const auto replaced = replace(pending, target);
  if (running_under_wine()) {
    // Wine 8 refuses the plain move as Windows does but has no POSIX rename to fall back on: the
    // first refusal is reported and nothing is lost.
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), os::error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(os::read_file(target, LIMIT).value(), "old");
    EXPECT_EQ(os::read_file(pending, LIMIT).value(), "new text");
  } else {
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(os::read_file(target, LIMIT).value(), "new text");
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

// A file opened as a virus scanner or an indexer opens a new file: with the given sharing, let go
// after `hold` (or when the holder goes, for a hold of zero).
class FileHolder {
 public:
  FileHolder(const fs::path& file, DWORD sharing, std::chrono::milliseconds hold)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("could not hold " + file.string());
    if (hold.count() > 0) {
      releaser_ = std::thread([this, hold] {
        std::this_thread::sleep_for(hold);
        let_go();
      });
    }
  }
  ~FileHolder() {
    if (releaser_.joinable()) releaser_.join();
    let_go();
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

 private:
  void let_go() {
    if (HANDLE h = handle_.exchange(INVALID_HANDLE_VALUE); h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  std::atomic<HANDLE> handle_;
  std::thread releaser_;
};

constexpr DWORD SHARE_NOTHING = 0;
constexpr DWORD SHARE_NO_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class HeldWorkspace : public WindowsFiles {
 protected:
  void SetUp() override {
    WindowsFiles::SetUp();
    saved_.root = root_;
    saved_.data.briefs = {testing::valid_brief("brief-old")};
    ASSERT_TRUE(os::create_directories(root_).has_value());
    ASSERT_TRUE(save_workspace(saved_).has_value());
    ASSERT_TRUE(put(pending(), "left from an earlier failure").has_value());
    changed_ = saved_;
    changed_.data.briefs.push_back(testing::valid_brief("brief-new"));
  }
  fs::path target() const { return root_ / "workspace.json"; }
  fs::path pending() const { return root_ / "workspace.pending.json"; }
  // The brief ids of the complete state that workspace.json holds.
  std::vector<std::string> saved_ids() const {
    auto loaded = load_workspace(root_);
    if (!loaded) return {"load failed: " + loaded.error()};
    std::vector<std::string> ids;
    for (const Brief& brief : loaded->data.briefs) ids.push_back(brief.id);
    return ids;
  }
  Workspace saved_;
  Workspace changed_;
};

TEST_F(HeldWorkspace, ASaveWaitsOutAProgramThatHoldsItsFilesForAMoment) {
  struct Case {
    const char* what;
    bool hold_target;
    DWORD sharing;
  };
  const std::vector<Case> cases = {
      {"the pending file, shared with nobody", false, SHARE_NOTHING},
      {"the pending file, shared for reading only", false, FILE_SHARE_READ},
      {"workspace.json, without delete sharing", true, SHARE_NO_DELETE},
      {"workspace.json, shared with nobody", true, SHARE_NOTHING},
      {"workspace.json, with delete sharing", true, SHARE_ALL},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_workspace(saved_).has_value()) << c.what;
    ASSERT_TRUE(put(pending(), "left from an earlier failure").has_value());
    {
      FileHolder holder(c.hold_target ? target() : pending(), c.sharing, std::chrono::milliseconds(150));
      const auto saved = save_workspace(changed_);
      ASSERT_TRUE(saved.has_value()) << c.what << ": " << saved.error();
    }
    EXPECT_EQ(saved_ids(), (std::vector<std::string>{"brief-old", "brief-new"})) << c.what;
    EXPECT_FALSE(os::exists(pending())) << c.what;
  }
}

// What the system answers a move onto the file, the way the save's first attempt makes it.
std::string refusal_of_a_move_onto(const fs::path& target) {
  const fs::path scratch = target.parent_path() / "scratch.json";
  if (!put(scratch, "{}")) return "no scratch file";
  const BOOL moved = MoveFileExW(scratch.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  const DWORD code = GetLastError();
  DeleteFileW(scratch.c_str());
  return moved ? "moved" : os::error_text(static_cast<int>(code));
}

TEST_F(HeldWorkspace, AHolderThatNeverLetsGoFailsTheSaveWithTheFirstRefusalAndLosesNothing) {
  struct Case {
    const char* what;
    bool hold_target;
    DWORD sharing;
  };
  std::vector<Case> cases = {
      {"the pending file", false, SHARE_NOTHING},
      {"workspace.json, without delete sharing", true, SHARE_NO_DELETE},
  };
  // Windows replaces a file open with delete sharing by the POSIX rename; Wine has none.
  if (running_under_wine()) cases.push_back({"workspace.json, with delete sharing", true, SHARE_ALL});
  for (const auto& c : cases) {
    FileHolder holder(c.hold_target ? target() : pending(), c.sharing, std::chrono::milliseconds(0));
    const std::string expected = c.hold_target
                                     ? "Could not commit local data: " + refusal_of_a_move_onto(target())
                                     : "Could not save local data: " + os::error_text(ERROR_SHARING_VIOLATION);
    const std::uint64_t waits = os::held_file_waits();
    const auto start = std::chrono::steady_clock::now();
    const auto saved = save_workspace(changed_);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(saved.has_value()) << c.what;
    EXPECT_EQ(saved.error(), expected) << c.what;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << c.what << ": given up without waiting";
    EXPECT_GT(os::held_file_waits(), waits) << c.what;
    EXPECT_EQ(saved_ids(), std::vector<std::string>{"brief-old"}) << c.what;
  }
}

TEST_F(HeldWorkspace, ARefusalThatLastsIsReportedAtOnceWithItsFirstText) {
  const std::string denied = os::error_text(ERROR_ACCESS_DENIED);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<std::expected<void, std::string>()> run;
    std::string expected;
  };
  const auto save = [&] { return save_workspace(changed_); };
  const auto load = [&]() -> std::expected<void, std::string> {
    auto loaded = load_workspace(root_);
    if (!loaded) return std::unexpected(loaded.error());
    return {};
  };
  // Names are taken when a case runs: each case starts over in a fresh root.
  const auto folder_at = [](std::function<fs::path()> name) {
    return [name] {
      ASSERT_TRUE(DeleteFileW(name().c_str()));
      ASSERT_TRUE(CreateDirectoryW(name().c_str(), nullptr));
    };
  };
  const auto the_target = [this] { return target(); };
  const auto the_pending = [this] { return pending(); };
  const std::vector<Case> cases = {
      {"saving onto a folder at workspace.json", folder_at(the_target), save, "Could not commit local data: " + denied},
      {"loading a folder at workspace.json", folder_at(the_target), load, denied},
      {"saving with a folder at the pending name", folder_at(the_pending), save, ""},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    c.make();
    std::string expected = c.expected;
    if (expected.empty()) {
      // What the system answers a new file over that folder, as the save asks for one.
      const HANDLE h = CreateFileW(pending().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_EQ(h, INVALID_HANDLE_VALUE);
      expected = "Could not save local data: " + os::error_text(static_cast<int>(GetLastError()));
    }
    const std::uint64_t waits = os::held_file_waits();
    const auto result = c.run();
    EXPECT_EQ(os::held_file_waits(), waits) << c.what << ": waited for a refusal that does not go away";
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), expected) << c.what;
  }
}

TEST_F(HeldWorkspace, TheLoadAtStartUpWaitsOutAProgramThatHoldsWorkspaceJsonForAMoment) {
  {
    FileHolder holder(target(), SHARE_NOTHING, std::chrono::milliseconds(150));
    const auto loaded = load_workspace(root_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ(loaded->data.briefs.size(), 1u);
    EXPECT_EQ(loaded->data.briefs[0].id, "brief-old");
  }
  FileHolder holder(target(), SHARE_NOTHING, std::chrono::milliseconds(0));
  const auto loaded = load_workspace(root_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), os::error_text(ERROR_SHARING_VIOLATION));
}

constexpr DWORD CLEARED_FOR_A_NEW_FILE = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Windows refuses to remove a read-only leftover, and would refuse to empty a hidden or system one;
// the new file, made after the leftover is gone, carries none of its attributes into workspace.json.
TEST_F(HeldWorkspace, ALeftoverPendingFileThatIsReadOnlyHiddenOrSystemIsReplacedAtOnce) {
  struct Case {
    const char* what;
    DWORD attributes;
  };
  const std::vector<Case> cases = {
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"read-only, hidden and system", CLEARED_FOR_A_NEW_FILE | FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(save_workspace(saved_).has_value());
    ASSERT_TRUE(put(pending(), "left from an earlier failure").has_value());
    ASSERT_TRUE(SetFileAttributesW(pending().c_str(), c.attributes));
    ASSERT_EQ(GetFileAttributesW(pending().c_str()) & CLEARED_FOR_A_NEW_FILE, c.attributes & CLEARED_FOR_A_NEW_FILE);
    const std::uint64_t waits = os::held_file_waits();
    const auto saved = save_workspace(changed_);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(os::held_file_waits(), waits) << "waited for a refusal that does not go away";
    EXPECT_EQ(saved_ids(), (std::vector<std::string>{"brief-old", "brief-new"}));
    EXPECT_FALSE(os::exists(pending()));
    EXPECT_EQ(GetFileAttributesW(target().c_str()) & CLEARED_FOR_A_NEW_FILE, 0u);
  }
}

// A leftover at the pending name may be another name of a file (a hard link a backup tool made):
// removing it leaves that file as it was, its attributes too.
TEST_F(HeldWorkspace, ALeftoverThatIsAnotherNameOfAFileGoesWithoutChangingThatFile) {
  const fs::path other = root_ / "notes.txt";
  for (const DWORD attributes : std::vector<DWORD>{CLEARED_FOR_A_NEW_FILE, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN}) {
    SCOPED_TRACE(attributes);
    ASSERT_TRUE(save_workspace(saved_).has_value());
    SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(other.c_str());
    ASSERT_TRUE(put(other, "kept as it is").has_value());
    ASSERT_TRUE(DeleteFileW(pending().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(CreateHardLinkW(pending().c_str(), other.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(SetFileAttributesW(other.c_str(), attributes));
    ASSERT_EQ(GetFileAttributesW(pending().c_str()) & CLEARED_FOR_A_NEW_FILE, attributes) << "one file, two names";
    const auto saved = save_workspace(changed_);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved_ids(), (std::vector<std::string>{"brief-old", "brief-new"}));
    EXPECT_EQ(os::read_file(other, LIMIT).value(), "kept as it is");
    EXPECT_EQ(GetFileAttributesW(other.c_str()) & CLEARED_FOR_A_NEW_FILE, attributes);
    EXPECT_EQ(GetFileAttributesW(target().c_str()) & CLEARED_FOR_A_NEW_FILE, 0u);
    // Gone, or (where the system has no delete that ignores read-only) left as that file's name.
    if (os::exists(pending())) {
      EXPECT_EQ(os::read_file(pending(), LIMIT).value(), "kept as it is");
    }
    for (const std::string& name : names_in(root_)) {
      EXPECT_TRUE(name == "workspace.json" || name == "notes.txt" || name == "workspace.pending.json") << name;
    }
  }
  SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(pending().c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool is_link(const fs::path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file link as a person without administrator rights makes one (developer mode). False where the
// system makes none: without that mode, and under Wine 8, which reports success and makes nothing.
bool make_file_link(const fs::path& link, const fs::path& text) {
  CreateSymbolicLinkW(link.c_str(), text.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  return is_link(link);
}


TEST_F(WindowsFiles, ALinkedWorkspaceFileIsSavedThroughItsFinalTargetAndStaysALink) {
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // (where, text), the first at workspace.json
    fs::path target;
  };
  const fs::path root = root_ / "workspace";
  const fs::path synced = root_ / "synced";
  const std::vector<Case> cases = {
      {"absolute link into another folder", {{root / "workspace.json", synced / "quellmar.json"}},
       synced / "quellmar.json"},
      {"relative link", {{root / "workspace.json", L"..\\synced\\quellmar.json"}}, synced / "quellmar.json"},
      {"link to a link whose text is relative",
       {{root / "workspace.json", root_ / "hop" / "link.json"}, {root_ / "hop" / "link.json", L"..\\synced\\q.json"}},
       synced / "q.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {root, synced, root_ / "hop"}) {
      remove_tree(L"\\\\?\\" + fs::absolute(folder).native());
      ASSERT_TRUE(os::create_directories(folder).has_value());
    }
    Data data{{testing::valid_brief("brief-1")}, {}};
    ASSERT_TRUE(put(c.target, write_file_form(data)).has_value());
    for (const auto& [where, text] : c.links) {
      if (!make_file_link(where, text)) GTEST_SKIP() << "this system makes no symbolic links here";
    }
    auto loaded = load_workspace(root);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ(loaded->data, data);
    for (const char* id : {"brief-2", "brief-3"}) {
      loaded->data.briefs.push_back(testing::valid_brief(id));
      const auto saved = save_workspace(*loaded);
      ASSERT_TRUE(saved.has_value()) << saved.error();
    }
    for (const auto& [where, text] : c.links) EXPECT_TRUE(is_link(where)) << where.string();
    EXPECT_EQ(os::read_file(c.target, WORKSPACE_HARD_LIMIT).value(), write_file_form(loaded->data));
    for (const auto& entry : fs::directory_iterator(c.target.parent_path())) {
      EXPECT_EQ(entry.path().filename().string().find("pending"), std::string::npos) << "left beside the target";
    }
    EXPECT_FALSE(os::exists(root / "workspace.pending.json"));
    auto again = load_workspace(root);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->data, loaded->data);
  }
}

TEST_F(WindowsFiles, ALinkAtThePendingNameIsReplacedNeverWrittenThrough) {
  ASSERT_TRUE(os::create_directories(root_ / "elsewhere").has_value());
  const fs::path other = root_ / "elsewhere" / "precious.txt";
  ASSERT_TRUE(put(other, "kept as it is").has_value());
  Workspace workspace{root_, Data{{testing::valid_brief("brief-1")}, {}}};
  ASSERT_TRUE(save_workspace(workspace).has_value());
  if (!make_file_link(root_ / "workspace.pending.json", other)) {
    GTEST_SKIP() << "this system makes no symbolic links here";
  }
  workspace.data.briefs.push_back(testing::valid_brief("brief-2"));
  const auto saved = save_workspace(workspace);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(os::read_file(other, LIMIT).value(), "kept as it is");
  EXPECT_FALSE(is_link(root_ / "workspace.json"));
  EXPECT_EQ(os::read_file(root_ / "workspace.json", WORKSPACE_HARD_LIMIT).value(), write_file_form(workspace.data));
  EXPECT_FALSE(os::exists(root_ / "workspace.pending.json"));
}

// The final name of a file or folder as the system normalizes it.
std::wstring final_name_of(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return L"unopened";
  std::wstring name(1024, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  name.resize(length < name.size() ? length : 0);
  return name;
}

// A folder of another account's choosing is put where the save's folder was, after the save took
// hold of it: every step stays in the folder held, and what the replaced file hands on comes from the
// file in it. The whole folder above is moved, as the held folder itself is not let go of (below).
class SwappedFolder : public WindowsFiles {
 protected:
  void SetUp() override {
    WindowsFiles::SetUp();
    shared_ = root_ / "shared";
    moved_ = root_ / "moved";
    victim_ = root_ / "victim";
    refused_ = 0;
    ASSERT_TRUE(os::create_directories(shared_ / "sub").has_value());
    ASSERT_TRUE(os::create_directories(victim_).has_value());
    ASSERT_TRUE(put(target(), "old").has_value());
    set_access(target(), L"D:P(A;;FA;;;$me)");
    ASSERT_TRUE(put(victim_ / "a.json", "my notes").has_value());
    set_access(victim_ / "a.json", L"D:P(A;;FA;;;$me)(A;;FA;;;WD)");
    handed_ = access_text(target());
    ASSERT_NE(access_text(victim_ / "a.json"), handed_) << "two lists this system tells apart";
  }
  fs::path target() const { return shared_ / "sub" / "a.json"; }
  // Moves the folder above the held one away and puts the victim's folder at the held one's name;
  // false where the system refuses to move a folder with an open one inside (Windows does).
  bool swap() {
    if (!MoveFileExW(shared_.c_str(), moved_.c_str(), 0)) {
      refused_ = GetLastError();
      return false;
    }
    return CreateDirectoryW(shared_.c_str(), nullptr) && MoveFileExW(victim_.c_str(), (shared_ / "sub").c_str(), 0);
  }
  // Where the held folder is now.
  fs::path held() const { return refused_ == 0 ? moved_ / "sub" : shared_ / "sub"; }
  fs::path victims() const { return refused_ == 0 ? shared_ / "sub" : victim_; }
  fs::path shared_;
  fs::path moved_;
  fs::path victim_;
  std::wstring handed_;
  DWORD refused_ = 0;
};

TEST_F(SwappedFolder, ASaveStaysInTheFolderItHoldsAndHandsOnTheListOfTheFileInIt) {
  for (const os::PendingName naming : {os::PendingName::own, os::PendingName::fresh}) {
    SCOPED_TRACE(naming == os::PendingName::own ? "its own pending name" : "a fresh pending name");
    TearDown();
    SetUp();
    auto folder = os::SaveFolder::open_for(target());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    if (!swap()) {
      EXPECT_TRUE(refused_ == ERROR_ACCESS_DENIED || refused_ == ERROR_SHARING_VIOLATION) << refused_;
    }
    WatchedCreates watch;
    const auto pending = folder->write_pending("new", naming);
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(seen_creates.size(), 1u);
    EXPECT_EQ(seen_creates[0].security, handed_) << "the list of the file in the folder held";
    const auto replaced = folder->replace_target(*pending);
    if (running_under_wine() && refused_ == 0) {
      // Wine 8 renames by the name the folder had when it was opened, which leads elsewhere now: it
      // refuses, and nothing there is changed.
      ASSERT_FALSE(replaced.has_value());
      EXPECT_EQ(replaced.error(), os::error_text(ERROR_INVALID_HANDLE));
      EXPECT_EQ(os::read_file(held() / "a.json", LIMIT).value(), "old");
    } else {
      ASSERT_TRUE(replaced.has_value()) << replaced.error();
      EXPECT_EQ(os::read_file(held() / "a.json", LIMIT).value(), "new");
      EXPECT_EQ(names_in(held()), std::vector<std::string>{"a.json"});
    }
    EXPECT_EQ(os::read_file(victims() / "a.json", LIMIT).value(), "my notes");
    EXPECT_EQ(names_in(victims()), std::vector<std::string>{"a.json"});
  }
}

TEST_F(SwappedFolder, AFailedSaveRemovesItsNewFileFromTheFolderItHolds) {
  auto folder = os::SaveFolder::open_for(target());
  ASSERT_TRUE(folder.has_value()) << folder.error();
  const auto pending = folder->write_pending("new", os::PendingName::fresh);
  ASSERT_TRUE(pending.has_value()) << pending.error();
  if (!swap()) {
    EXPECT_TRUE(refused_ == ERROR_ACCESS_DENIED || refused_ == ERROR_SHARING_VIOLATION) << refused_;
  }
  // A file of the victim's with the very name the new file has.
  ASSERT_TRUE(put(victims() / pending->filename(), "the victim's").has_value());
  const auto removed = folder->remove_pending(*pending);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // Wine 8 deletes an open file by the name it was opened under, which leads elsewhere now: the
  // victim's file stays there too, and the new file is not removed.
  if (!running_under_wine() || refused_ != 0) {
    EXPECT_EQ(names_in(held()), std::vector<std::string>{"a.json"});
  }
  EXPECT_EQ(os::read_file(victims() / pending->filename(), LIMIT).value(), "the victim's");
}

// While a save holds its folder, the folder itself keeps its name: nobody moves or removes it then.
TEST_F(SwappedFolder, TheFolderHeldIsNeitherMovedNorRemovedWhileTheSaveRuns) {
  auto folder = os::SaveFolder::open_for(target());
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_FALSE(MoveFileExW((shared_ / "sub").c_str(), (shared_ / "elsewhere").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const auto pending = folder->write_pending("new", os::PendingName::own);
  ASSERT_TRUE(pending.has_value()) << pending.error();
  ASSERT_TRUE(folder->replace_target(*pending).has_value());
  EXPECT_EQ(os::read_file(target(), LIMIT).value(), "new");
  folder = std::unexpected(std::string("let go"));
  EXPECT_TRUE(MoveFileExW((shared_ / "sub").c_str(), (shared_ / "elsewhere").c_str(), 0)) << "let go once the save is over";
}

// A link put in place of the resolved folder before the save opens it: the folder opened has another
// final name, and the save changes nothing. Wine 8 makes no symbolic links.
TEST_F(SwappedFolder, AFolderLinkedInPlaceOfTheOneResolvedFailsTheSaveAndChangesNothing) {
  const std::wstring resolved = final_name_of(target());
  ASSERT_TRUE(resolved.starts_with(L"\\\\?\\")) << fs::path(resolved).string();
  ASSERT_TRUE(MoveFileExW((shared_ / "sub").c_str(), (shared_ / "gone").c_str(), 0));
  CreateSymbolicLinkW((shared_ / "sub").c_str(), victim_.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!is_link(shared_ / "sub")) GTEST_SKIP() << "this system makes no symbolic links here";
  const auto folder = os::SaveFolder::open_for(fs::path(resolved));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "another folder stands at \"" + fs::path(resolved).parent_path().string() + "\" now (\"" +
                                fs::path(final_name_of(victim_)).string() + "\"), not the one the save resolved; nothing was written");
  EXPECT_EQ(names_in(victim_), std::vector<std::string>{"a.json"});
  EXPECT_EQ(os::read_file(victim_ / "a.json", LIMIT).value(), "my notes");
}

TEST_F(WindowsFiles, AWorkspaceLivesUnderARootLongerThanAPlainPathMayBe) {
  fs::path deep = root_;
  while (deep.native().size() < 400) deep /= L"a-folder-of-forty-characters-\u00e9\u65e5-xyz";
  deep /= L"workspace";
  Workspace workspace;
  {
    auto loaded = load_workspace(deep);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    workspace = std::move(*loaded);
  }
  workspace.data.briefs = {testing::valid_brief()};
  ASSERT_TRUE(save_workspace(workspace).has_value());
  ASSERT_TRUE(save_workspace(workspace).has_value()) << "replacing the file";
  EXPECT_TRUE(os::exists(deep / "workspace.json"));
  EXPECT_FALSE(os::exists(deep / "workspace.pending.json"));
  EXPECT_EQ(os::file_size(deep / "missing.json").value(), std::nullopt);
  auto again = load_workspace(deep);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->data.briefs.size(), 1u);
  ASSERT_TRUE(os::create_directories(deep / "exports").has_value());
  ASSERT_TRUE(put(deep / "exports" / "x.json", "{}").has_value());
  ASSERT_TRUE(os::remove_file(deep / "exports" / "x.json").has_value());
  // A path with "." and ".." in it names the same files.
  const fs::path winding = deep / L"exports" / L".." / L"." / L"workspace.json";
  EXPECT_EQ(os::read_file(winding, LIMIT).value(), os::read_file(deep / "workspace.json", LIMIT).value());
}

// What follows checks decisions that rest on answers Wine 8 does not give (a read-only leftover
// refusing its removal, a volume without a drive letter, a redirector that cannot normalize), as
// the system documents them.

TEST(WindowsFileRules, ARefusalIsWaitedOutOnlyWhileItsHolderMayLetGo) {
  constexpr DWORD NONE = INVALID_FILE_ATTRIBUTES;
  struct Case {
    const char* what;
    DWORD code;
    DWORD attributes;
    DWORD look_error;
    bool waited_out;
  };
  const std::vector<Case> cases = {
      {"a sharing violation", ERROR_SHARING_VIOLATION, 0, 0, true},
      {"a lock violation", ERROR_LOCK_VIOLATION, 0, 0, true},
      {"access denied on a plain file (open without delete sharing)", ERROR_ACCESS_DENIED,
       FILE_ATTRIBUTE_ARCHIVE, 0, true},
      {"access denied on a plain leftover at its removal", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_NORMAL, 0, true},
      {"access denied on an entry its holder is deleting", ERROR_ACCESS_DENIED, NONE,
       ERROR_ACCESS_DENIED, true},
      {"access denied, the entry gone at the look", ERROR_ACCESS_DENIED, NONE, ERROR_FILE_NOT_FOUND, false},
      {"a folder", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_DIRECTORY, 0, false},
      {"a read-only file", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0, false},
      {"a read-only leftover at its removal", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_READONLY, 0, false},
      // A hidden or system file refuses nothing by itself: one denied is held elsewhere.
      {"a hidden file, moved onto", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_HIDDEN, 0, true},
      {"a system file, moved onto", ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_SYSTEM, 0, true},
      {"no such file", ERROR_FILE_NOT_FOUND, 0, 0, false},
      {"a full disk", ERROR_DISK_FULL, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::refusal_can_go_away(c.code, c.attributes, c.look_error), c.waited_out) << c.what;
  }
}

// Where the system has no delete that ignores read-only (before Windows 10 1809, or a file system
// without POSIX deletes), a leftover is removed without changing another name of the same file.
TEST(WindowsFileRules, ALeftoverIsRemovedWithoutChangingAnotherNameOfItsFile) {
  struct Case {
    const char* what;
    DWORD attributes;
    DWORD links;
    os::LeftoverRemoval removal;
  };
  using enum os::LeftoverRemoval;
  const std::vector<Case> cases = {
      {"a plain file", FILE_ATTRIBUTE_NORMAL, 1, delete_it},
      {"hidden and system, of two names", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 2, delete_it},
      {"a link of its own", FILE_ATTRIBUTE_REPARSE_POINT, 1, delete_it},
      {"read-only, of one name", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 1, clear_read_only_first},
      // Clearing it would clear it for the other name too.
      {"read-only, of two names", FILE_ATTRIBUTE_READONLY, 2, leave_it},
      {"read-only, its names untold", FILE_ATTRIBUTE_READONLY, 0, leave_it},
  };
  for (const auto& c : cases) EXPECT_EQ(os::leftover_removal(c.attributes, c.links), c.removal) << c.what;
  struct Refusal {
    const char* what;
    DWORD code;
    bool unsupported;
  };
  const std::vector<Refusal> refusals = {
      {"a system that knows no such flags", ERROR_INVALID_PARAMETER, true},
      {"a file system without POSIX deletes", ERROR_NOT_SUPPORTED, true},
      {"a redirector without the call", ERROR_INVALID_FUNCTION, true},
      {"no right to delete", ERROR_ACCESS_DENIED, false},
      {"a holder", ERROR_SHARING_VIOLATION, false},
  };
  for (const auto& r : refusals) EXPECT_EQ(os::delete_flags_unsupported(r.code), r.unsupported) << r.what;
}

// A save's folder named by the system (a link's final target) must still have that name once it is
// held; a name of the data folder as given is resolved by the open itself.
TEST(WindowsFileRules, OnlyAFolderNameTheSystemResolvedIsCheckedAgainstTheFolderHeld) {
  EXPECT_TRUE(os::is_a_final_name(L"\\\\?\\C:\\shared\\sub"));
  EXPECT_TRUE(os::is_a_final_name(L"\\\\?\\UNC\\server\\share"));
  EXPECT_TRUE(os::is_a_final_name(L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-000000000001}\\q"));
  EXPECT_FALSE(os::is_a_final_name(L"C:\\Users\\zo\u00eb\\AppData\\Local\\Quellmar\\workspace"));
  EXPECT_FALSE(os::is_a_final_name(L"\\\\server\\share\\q"));
  struct Case {
    std::wstring resolved;
    std::wstring held;
    bool same;
  };
  const std::vector<Case> cases = {
      {L"\\\\?\\C:\\shared\\sub", L"\\\\?\\C:\\shared\\sub", true},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\", true},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share\\", true},
      // A link put at the name leads the open to a folder with a final name of its own.
      {L"\\\\?\\C:\\shared\\sub", L"\\\\?\\C:\\Users\\victim\\notes", false},
      {L"\\\\?\\C:\\shared\\sub", L"\\\\?\\C:\\shared\\sub2", false},
      {L"\\\\?\\C:\\shared\\sub", L"\\\\?\\C:\\shared", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::same_folder_name(c.resolved, c.held), c.same) << fs::path(c.resolved).string() << " / " << fs::path(c.held).string();
  }
}

TEST(WindowsFileRules, OnlyAVolumeWithoutAccessListsSavesWithoutCopyingThem) {
  struct Case {
    const char* what;
    DWORD code;
    os::AccessRefusal decision;
  };
  using enum os::AccessRefusal;
  const std::vector<Case> cases = {
      {"a volume that keeps no lists", ERROR_NOT_SUPPORTED, save_without_it},
      {"a file system that has no such call", ERROR_INVALID_FUNCTION, save_without_it},
      {"a redirector that has no such call", ERROR_CALL_NOT_IMPLEMENTED, save_without_it},
      // Each of these would leave the new file as the folder passes it on: the save fails instead.
      {"no right to read or set the list", ERROR_ACCESS_DENIED, fail_the_save},
      {"a privilege not held", ERROR_PRIVILEGE_NOT_HELD, fail_the_save},
      {"a list the system takes for broken", ERROR_INVALID_ACL, fail_the_save},
      {"no memory", ERROR_NOT_ENOUGH_MEMORY, fail_the_save},
      {"a sharing violation", ERROR_SHARING_VIOLATION, fail_the_save},
  };
  for (const auto& c : cases) EXPECT_EQ(os::access_refusal(c.code), c.decision) << c.what;
}

// What a replaced file hands on, by what the system tells of it. Wine makes no cloud files, junctions
// or files of another owner, so the cases stand here as the system documents them.
TEST(WindowsFileRules, OnlyAFileOfTheSaversWithAListHandsItOnAndACloudFileIsAFile) {
  constexpr DWORD TAG_SYMLINK = 0xA000000C;   // IO_REPARSE_TAG_SYMLINK
  constexpr DWORD TAG_JUNCTION = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  constexpr DWORD TAG_CLOUD = 0x9000601A;     // IO_REPARSE_TAG_CLOUD_6, a sync tool's placeholder
  constexpr DWORD TAG_DEDUP = 0x80000013;     // IO_REPARSE_TAG_DEDUP
  constexpr DWORD REPARSE = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    const char* what;
    DWORD attributes;
    DWORD tag;
    bool owned_by_saver;
    bool has_list;
    os::HandedOn handed;
  };
  using enum os::HandedOn;
  const std::vector<Case> cases = {
      {"no file", INVALID_FILE_ATTRIBUTES, 0, true, true, saver_alone},
      {"a file of the saver's", FILE_ATTRIBUTE_ARCHIVE, 0, true, true, its_list},
      {"a read-only, hidden file of the saver's", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0, true, true,
       its_list},
      {"another account's file", FILE_ATTRIBUTE_ARCHIVE, 0, false, true, saver_alone},
      {"a file whose list lets everyone do anything", FILE_ATTRIBUTE_ARCHIVE, 0, true, false, saver_alone},
      {"a folder", FILE_ATTRIBUTE_DIRECTORY, 0, true, true, saver_alone},
      {"a symbolic link", REPARSE, TAG_SYMLINK, true, true, saver_alone},
      {"a junction", REPARSE | FILE_ATTRIBUTE_DIRECTORY, TAG_JUNCTION, true, true, saver_alone},
      {"a cloud file of the saver's", REPARSE | FILE_ATTRIBUTE_ARCHIVE, TAG_CLOUD, true, true, its_list},
      {"another account's cloud file", REPARSE, TAG_CLOUD, false, true, saver_alone},
      {"a deduplicated file of the saver's", REPARSE, TAG_DEDUP, true, true, its_list},
      {"a reparse point whose kind cannot be told", REPARSE, 0, true, true, saver_alone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::handed_on(c.attributes, c.tag, c.owned_by_saver, c.has_list), c.handed) << c.what;
  }
  EXPECT_TRUE(os::is_name_surrogate(TAG_SYMLINK));
  EXPECT_TRUE(os::is_name_surrogate(TAG_JUNCTION));
  EXPECT_FALSE(os::is_name_surrogate(TAG_CLOUD));
  EXPECT_FALSE(os::is_name_surrogate(TAG_DEDUP));
}

constexpr DWORD NORMALIZED_DOS = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
constexpr DWORD OPENED_DOS = FILE_NAME_OPENED | VOLUME_NAME_DOS;
constexpr DWORD NORMALIZED_GUID = FILE_NAME_NORMALIZED | VOLUME_NAME_GUID;
constexpr DWORD OPENED_GUID = FILE_NAME_OPENED | VOLUME_NAME_GUID;

TEST(WindowsFileRules, AFinalNameFallsBackToFormsTheSaveCanOpenAndReportsTheFirstRefusal) {
  struct Case {
    const char* what;
    std::map<DWORD, DWORD> refusals;  // by the flags asked with; a form not listed answers
    std::vector<DWORD> asked;
    std::optional<DWORD> answered;    // none: every form refused
  };
  const std::vector<Case> cases = {
      {"a volume with a drive letter", {}, {NORMALIZED_DOS}, NORMALIZED_DOS},
      {"a redirector that cannot normalize", {{NORMALIZED_DOS, ERROR_INVALID_FUNCTION}}, {NORMALIZED_DOS, OPENED_DOS},
       OPENED_DOS},
      {"a volume without a drive letter",
       {{NORMALIZED_DOS, ERROR_PATH_NOT_FOUND}, {OPENED_DOS, ERROR_PATH_NOT_FOUND}},
       {NORMALIZED_DOS, OPENED_DOS, NORMALIZED_GUID},
       NORMALIZED_GUID},
      {"a volume without a drive letter that cannot normalize",
       {{NORMALIZED_DOS, ERROR_PATH_NOT_FOUND}, {OPENED_DOS, ERROR_PATH_NOT_FOUND},
        {NORMALIZED_GUID, ERROR_INVALID_FUNCTION}},
       {NORMALIZED_DOS, OPENED_DOS, NORMALIZED_GUID, OPENED_GUID},
       OPENED_GUID},
      {"a share that names itself by no drive letter (and has no GUID name)",
       {{NORMALIZED_DOS, ERROR_INVALID_PARAMETER}, {OPENED_DOS, ERROR_PATH_NOT_FOUND},
        {NORMALIZED_GUID, ERROR_PATH_NOT_FOUND}},
       {NORMALIZED_DOS, OPENED_DOS, NORMALIZED_GUID},
       std::nullopt},
      {"a DOS name refused for another reason than its volume",
       {{NORMALIZED_DOS, ERROR_NOT_ENOUGH_MEMORY}, {OPENED_DOS, ERROR_NOT_ENOUGH_MEMORY}},
       {NORMALIZED_DOS, OPENED_DOS},
       std::nullopt},
      {"every form refused",
       {{NORMALIZED_DOS, ERROR_PATH_NOT_FOUND}, {OPENED_DOS, ERROR_PATH_NOT_FOUND},
        {NORMALIZED_GUID, ERROR_INVALID_FUNCTION}, {OPENED_GUID, ERROR_INVALID_FUNCTION}},
       {NORMALIZED_DOS, OPENED_DOS, NORMALIZED_GUID, OPENED_GUID},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // As final_target asks: from the normalized DOS name, each refusal deciding the next form.
    std::vector<DWORD> asked;
    std::optional<DWORD> answered;
    for (std::optional<DWORD> flags = NORMALIZED_DOS; flags && asked.size() < 10; ) {
      asked.push_back(*flags);
      const auto refused = c.refusals.find(*flags);
      if (refused == c.refusals.end()) {
        answered = *flags;
        break;
      }
      flags = os::next_final_name_flags(*flags, refused->second);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(answered, c.answered);
  }
  // Whatever the refusal, the next form is one of the four, and no chain comes back to a form.
  for (const DWORD code : {ERROR_PATH_NOT_FOUND, ERROR_INVALID_FUNCTION, ERROR_INVALID_PARAMETER,
                           ERROR_NOT_SUPPORTED, ERROR_ACCESS_DENIED}) {
    for (const DWORD from : {NORMALIZED_DOS, OPENED_DOS, NORMALIZED_GUID, OPENED_GUID}) {
      std::vector<DWORD> seen = {from};
      for (auto next = os::next_final_name_flags(from, code); next; next = os::next_final_name_flags(*next, code)) {
        EXPECT_TRUE(*next == OPENED_DOS || *next == NORMALIZED_GUID || *next == OPENED_GUID) << *next;
        ASSERT_EQ(std::find(seen.begin(), seen.end(), *next), seen.end()) << "a chain that comes back";
        seen.push_back(*next);
      }
    }
  }
}

// The names a fallback may give are ones the save then writes beside and moves onto. Wine 8 gives
// every form but opens no \\?\Volume{...} name, so there the GUID forms are not tried.
TEST_F(WindowsFiles, EveryFormOfAFinalNameServesTheSave) {
  ASSERT_TRUE(os::create_directories(root_ / "synced").has_value());
  const fs::path file = root_ / "synced" / "quellmar.json";
  ASSERT_TRUE(put(file, "old").has_value());
  std::vector<DWORD> forms = {NORMALIZED_DOS, OPENED_DOS};
  if (!running_under_wine()) forms.insert(forms.end(), {NORMALIZED_GUID, OPENED_GUID});
  for (const DWORD flags : forms) {
    SCOPED_TRACE(flags);
    std::wstring name(1024, L'\0');
    {
      HANDLE h = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      const DWORD length = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), flags);
      CloseHandle(h);
      ASSERT_GT(length, 0u);
      ASSERT_LT(length, name.size());
      name.resize(length);
    }
    const fs::path target(name);
    const std::string text = "saved through " + std::to_string(flags);
    for (const os::PendingName naming : {os::PendingName::own, os::PendingName::fresh}) {
      const auto pending = write_pending(target, text, naming);
      ASSERT_TRUE(pending.has_value()) << pending.error();
      const auto replaced = replace(*pending, target);
      ASSERT_TRUE(replaced.has_value()) << replaced.error();
      EXPECT_EQ(os::read_file(file, LIMIT).value(), text);
      EXPECT_FALSE(os::exists(*pending));
    }
  }
}

// The POSIX rename takes the target's full name. Names in the \\?\ form (a link's final target)
// and on a share must reach it whole.
TEST(WindowsFileRules, TheFullLongFormKeepsLongAndShareNamesWhole) {
  std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  if (!cwd.ends_with(L'\\')) cwd += L'\\';
  struct Case {
    std::wstring path;
    std::wstring full;
  };
  const std::vector<Case> cases = {
      {L"\\\\?\\C:\\Users\\zo\u00eb\\workspace.json", L"\\\\?\\C:\\Users\\zo\u00eb\\workspace.json"},
      {L"\\\\?\\UNC\\server\\share\\q.json", L"\\\\?\\UNC\\server\\share\\q.json"},
      {L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-000000000001}\\q.json",
       L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-000000000001}\\q.json"},
      {L"\\\\server\\share\\q.json", L"\\\\?\\UNC\\server\\share\\q.json"},
      {L"C:\\a\\..\\b\\.\\q.json", L"\\\\?\\C:\\b\\q.json"},
      {L"q.json", L"\\\\?\\" + cwd + L"q.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::full_long_form(c.path), c.full) << fs::path(c.path).string();
  }
}

}  // namespace
}  // namespace quellmar
