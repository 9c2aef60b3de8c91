// Windows implementation of core/os.h with Win32 calls, so every failure keeps its GetLastError code.
// Paths go to the W functions as the UTF-16 that std::filesystem::path holds on this system, in the
// \\?\ form once they are too long for the plain one.
//
// Virus scanners, search indexers and backup or sync tools open new files for a moment. Opening,
// writing and replacing a file are tried again for about a second while such a holder refuses them;
// the refusal reported, if it never lets go, is the first one. A refusal that lasts (a folder or a
// read-only file in the way) is reported at once.
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/os.h"
#include "core/os_windows.h"
#include "core/path_text.h"

namespace quellmar::os {
namespace {

std::unexpected<std::string> last_error() { return std::unexpected(error_text(static_cast<int>(GetLastError()))); }

// Closes the handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now and reports the result, for writes whose close may fail.
  bool close() {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_;
};

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Looks at the entry after a refusal; only access denied needs to know what stands at the name.
bool can_go_away(DWORD code, const std::wstring& name) {
  if (code != ERROR_ACCESS_DENIED) return refusal_can_go_away(code, 0, 0);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const DWORD looked = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  return refusal_can_go_away(code, attributes, looked);
}

// The waits between attempts, growing; 945 ms in all.
constexpr std::array<DWORD, 6> HELD_FILE_WAITS_MS = {15, 30, 60, 120, 240, 480};

std::atomic<std::uint64_t> held_file_wait_count{0};

// Runs `attempt` (which returns 0 or the system's error code) on the file `name` until it succeeds,
// fails for a reason that does not go away, or the waits are used up; the result is 0 or the first
// refusal's code.
template <class Attempt>
DWORD retry_while_held(const std::wstring& name, Attempt attempt) {
  const DWORD first = attempt();
  if (first == 0 || !can_go_away(first, name)) return first;
  for (const DWORD wait : HELD_FILE_WAITS_MS) {
    held_file_wait_count.fetch_add(1, std::memory_order_relaxed);
    Sleep(wait);
    const DWORD code = attempt();
    if (code == 0) return 0;
    if (!can_go_away(code, name)) return code;
  }
  return first;
}

// A path longer than a plain one may be (MAX_PATH less room for an 8.3 file name, the bound of
// CreateDirectoryW) takes the \\?\ form. Shorter paths go unchanged.
constexpr std::size_t PLAIN_PATH_UNITS = MAX_PATH - 12;

std::wstring long_form(const std::filesystem::path& path) {
  const std::wstring& plain = path.native();
  if (plain.size() < PLAIN_PATH_UNITS) return plain;
  return full_long_form(plain);
}

// The reparse tag of the entry itself, 0 where it has none or cannot be looked at.
DWORD reparse_tag_of(const std::wstring& name) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
}

// FileRenameInfoEx and its FILE_RENAME_INFO form with flags (Windows 10 1607 and later); spelled out
// here because the cross compiler's headers hide them behind a wrong version check.
constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  WCHAR file_name[1];
};

// The rename of an open handle with POSIX semantics: the old target leaves its name at once even
// while another process still has it open (with delete sharing), which the plain move refuses.
bool posix_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  Handle file(CreateFileW(long_form(from).c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  // Not std::filesystem::absolute: the cross compiler's library drops a backslash of a \\?\ or UNC
  // name (a link's final target is one), which then names a folder on the current drive.
  const std::wstring target = full_long_form(to.native());
  const std::size_t name_bytes = target.size() * sizeof(WCHAR);
  std::vector<unsigned char> buffer(offsetof(RenameInfoEx, file_name) + name_bytes + sizeof(WCHAR), 0);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(name_bytes);
  std::memcpy(info->file_name, target.data(), name_bytes);
  return SetFileInformationByHandle(file.get(), FILE_RENAME_INFO_EX, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace

bool refusal_can_go_away(std::uint32_t code, std::uint32_t attributes, std::uint32_t look_error) {
  // A sharing or lock violation is another program holding the file.
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
  if (code != ERROR_ACCESS_DENIED) return false;
  // An entry that refuses even a look at its attributes is one that its holder is deleting.
  if (attributes == INVALID_FILE_ATTRIBUTES) return look_error == ERROR_ACCESS_DENIED || look_error == ERROR_SHARING_VIOLATION;
  // Access denied on a file that is there is one open elsewhere without delete sharing, or being
  // deleted by its holder; but a folder or a read-only file stays that way.
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

bool clear_before_replacing(std::uint32_t attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

std::optional<std::uint32_t> next_final_name_flags(std::uint32_t refused_flags, std::uint32_t code) {
  // ERROR_PATH_NOT_FOUND is the system's answer when the volume has no name of the asked kind: no
  // drive letter (nor folder it is mounted on) for a DOS name, no GUID name on a network share.
  const bool no_such_volume_name = code == ERROR_PATH_NOT_FOUND;
  switch (refused_flags) {
    // A file system or redirector that cannot normalize still tells the name as it was opened.
    case FILE_NAME_NORMALIZED | VOLUME_NAME_DOS:
      return FILE_NAME_OPENED | VOLUME_NAME_DOS;
    // A volume without a drive letter is named by its GUID, which CreateFileW and MoveFileExW open
    // as \\?\Volume{...}\. Its NT device name is no path that they open, so it is never asked for.
    case FILE_NAME_OPENED | VOLUME_NAME_DOS:
      if (no_such_volume_name) return FILE_NAME_NORMALIZED | VOLUME_NAME_GUID;
      return std::nullopt;
    case FILE_NAME_NORMALIZED | VOLUME_NAME_GUID:
      if (no_such_volume_name) return std::nullopt;
      return FILE_NAME_OPENED | VOLUME_NAME_GUID;
    default:
      return std::nullopt;
  }
}

std::wstring full_long_form(const std::wstring& plain) {
  if (plain.starts_with(L"\\\\?\\") || plain.starts_with(L"\\\\.\\")) return plain;
  // Made full first, because the system resolves no "." or ".." in the \\?\ form.
  std::wstring full(plain.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(plain.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return plain;  // the call that follows reports what is wrong with it
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

AccessRefusal access_refusal(std::uint32_t code) {
  // What a volume without access lists, or a redirector that cannot carry them, answers.
  switch (code) {
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return AccessRefusal::save_without_it;
    default:
      return AccessRefusal::fail_the_save;
  }
}

std::string error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Unknown error";
  return narrow(message) + " (os error " + std::to_string(code) + ")";
}

namespace {

// Makes a folder's entries durable where the file system allows it: a folder made in it. Whatever was
// done in it has already happened, so a folder that cannot be flushed is no failure of that.
void flush_folder(const std::filesystem::path& dir) {
  Handle folder(CreateFileW(long_form(dir).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (folder.valid()) (void)FlushFileBuffers(folder.get());
}

}  // namespace

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  const std::wstring name = long_form(dir);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(error_text(ERROR_ALREADY_EXISTS));
  }
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto made = os::create_directories(parent); !made) return made;
  }
  if (!CreateDirectoryW(name.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Made by someone else in the meantime: what was asked for exists.
    if (code == ERROR_ALREADY_EXISTS && (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return std::unexpected(error_text(static_cast<int>(code)));
  }
  // A new folder is only there after a power loss once its parent's entry has reached the disk.
  if (!parent.empty() && parent != dir) flush_folder(parent);
  return {};
}

std::expected<std::optional<std::uint64_t>, std::string> file_size(const std::filesystem::path& file) {
  const std::wstring name = long_form(file);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const DWORD code = retry_while_held(name, [&]() -> DWORD {
    return GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data) ? 0 : GetLastError();
  });
  if (is_not_found(code)) return std::optional<std::uint64_t>{};
  if (code != 0) return std::unexpected(error_text(static_cast<int>(code)));
  return std::optional<std::uint64_t>{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

bool exists(const std::filesystem::path& file) {
  return GetFileAttributesW(long_form(file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::filesystem::path& path) {
  // Through any links: what the name leads to, not the link itself.
  Handle h(CreateFileW(long_form(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return h.valid() && GetFileInformationByHandle(h.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& file, std::size_t limit) {
  const std::wstring name = long_form(file);
  std::string bytes;
  const DWORD code = retry_while_held(name, [&]() -> DWORD {
    Handle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return GetLastError();
    // Only a file on a disk is read: a device or a pipe behind the name is refused.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return ERROR_NOT_SUPPORTED;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return GetLastError();
    // One byte past the limit tells the caller the file is too large, however much it grows meanwhile.
    const std::size_t wanted = limit + 1;
    bytes.assign(std::min<std::size_t>(wanted, size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1 : 4096),
                 '\0');
    std::size_t filled = 0;
    while (filled < wanted) {
      if (filled == bytes.size()) bytes.resize(std::min(wanted, bytes.size() * 2));
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(h.get(), bytes.data() + filled, want, &got, nullptr)) return GetLastError();
      if (got == 0) break;
      filled += got;
    }
    bytes.resize(filled);
    return 0;
  });
  if (code != 0) return std::unexpected(error_text(static_cast<int>(code)));
  return bytes;
}

namespace {

// The name the system gives the open file in the form `flags` ask for, or its refusal's code.
std::expected<std::wstring, DWORD> final_name(HANDLE file, DWORD flags) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), flags);
    if (length == 0) {
      const DWORD code = GetLastError();
      return std::unexpected(code != 0 ? code : static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
    const bool fits = length < name.size();
    name.resize(length);
    if (fits) return name;
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> final_target(const std::filesystem::path& file) {
  const std::wstring name = long_form(file);
  // Only a reparse point can be a link. No entry, or one that cannot be looked at: the caller works
  // on the name and meets what is wrong.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return file;
  // A reparse point that stands for no other name (a cloud file's placeholder) is the file itself.
  if (!is_link(attributes, reparse_tag_of(name))) return file;
  // Opened through every link of the chain (no rights asked, so no holder's sharing refuses it); a
  // link whose target is missing fails here.
  Handle h(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return last_error();
  // Some volumes and redirectors refuse the normalized DOS name; the first refusal is reported when
  // no other form answers either.
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD first_refusal = 0;
  for (;;) {
    auto name = final_name(h.get(), flags);
    if (name) return std::filesystem::path(std::move(*name));
    if (first_refusal == 0) first_refusal = name.error();
    const auto next = next_final_name_flags(flags, name.error());
    if (!next) return std::unexpected(error_text(static_cast<int>(first_refusal)));
    flags = *next;
  }
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring source = long_form(from);
  const std::wstring target = long_form(to);
  // Whether a refusal goes away is the target's to say: a folder or a read-only file there stays.
  const DWORD code = retry_while_held(target, [&]() -> DWORD {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD refused = GetLastError();
    // Refused as access denied (the target is open elsewhere with delete sharing): once more as a
    // POSIX rename. Its own failure says less than the move's refusal, which is reported.
    if (refused == ERROR_ACCESS_DENIED && posix_rename(from, to)) return 0;
    return refused;
  });
  if (code != 0) return std::unexpected(error_text(static_cast<int>(code)));
  return {};
}

std::uint64_t held_file_waits() { return held_file_wait_count.load(std::memory_order_relaxed); }

std::expected<void, std::string> remove_file(const std::filesystem::path& file) {
  if (!DeleteFileW(long_form(file).c_str())) return last_error();
  return {};
}

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return std::unexpected(error_text(static_cast<int>(RtlNtStatusToDosError(status))));
    filled += chunk;
  }
  return {};
}

namespace {

// The saving account as the system names it in the process's token: the user, and the owner that
// new files get (an administrator's elevated run may give them to the Administrators group).
std::expected<std::vector<unsigned char>, DWORD> token_information(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(GetLastError());
  Handle closer(token);
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetTokenInformation(token, what, info.data(), size, &size)) return std::unexpected(GetLastError());
  return info;
}

// The security a pending file is made with: the access list that the replaced file hands on, with
// its protection, or one that grants the saving account alone. Its parts point into each other, so
// it stays where it is made.
class PendingSecurity {
 public:
  PendingSecurity() = default;
  PendingSecurity(const PendingSecurity&) = delete;
  PendingSecurity& operator=(const PendingSecurity&) = delete;
  ~PendingSecurity() {
    if (source_ != nullptr) LocalFree(source_);
  }

  // Takes over `source`, the replaced file's descriptor, which holds `list`.
  DWORD hand_on(PSECURITY_DESCRIPTOR source, PACL list, bool shut) {
    source_ = source;
    return describe(list, shut);
  }
  DWORD saver_alone(PSID user) {
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    own_list_.assign(size, 0);
    auto* list = reinterpret_cast<PACL>(own_list_.data());
    if (!InitializeAcl(list, size, ACL_REVISION) || !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user)) {
      return GetLastError();
    }
    return describe(list, true);
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  DWORD describe(PACL list, bool shut) {
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) ||
        (shut && !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
      return GetLastError();
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return 0;
  }

  PSECURITY_DESCRIPTOR source_ = nullptr;
  std::vector<unsigned char> own_list_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Decides, from what the system tells of `target`, the security of the file that replaces it. A
// volume that keeps no access lists ignores what it is given at create, so a refusal of that kind
// gives the saving account's list too; any other refusal fails the save.
DWORD prepare_security(PendingSecurity& security, const std::filesystem::path& target) {
  auto user = token_information(TokenUser);
  auto owner = token_information(TokenOwner);
  if (!user) return user.error();
  if (!owner) return owner.error();
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid;
  const PSID owner_sid = reinterpret_cast<TOKEN_OWNER*>(owner->data())->Owner;
  const auto refused = [&](DWORD code) {
    return access_refusal(code) == AccessRefusal::fail_the_save ? code : security.saver_alone(user_sid);
  };
  const std::wstring name = long_form(target);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return is_not_found(code) ? security.saver_alone(user_sid) : refused(code);
  }
  const DWORD tag = reparse_tag_of(name);
  // Only a file can hand on anything; a folder or a link at the name says nothing of ours.
  if (handed_on(attributes, tag, true, true) == HandedOn::saver_alone) return security.saver_alone(user_sid);
  PSID file_owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A file its holder is deleting refuses even this open for a moment, as it refuses the move. The
  // entry itself is asked, so a cloud file is not fetched for it.
  const DWORD code = retry_while_held(name, [&]() -> DWORD {
    Handle h(CreateFileW(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return GetLastError();
    return GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                           &file_owner, nullptr, &list, nullptr, &descriptor);
  });
  if (is_not_found(code)) return security.saver_alone(user_sid);
  if (code != ERROR_SUCCESS) return refused(code);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // The saving account's: its user's, or given the owner its new files get (an elevated
  // administrator's run gives them to the Administrators group).
  const bool owned = file_owner != nullptr && (EqualSid(file_owner, user_sid) || EqualSid(file_owner, owner_sid));
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      handed_on(attributes, tag, owned, list != nullptr) == HandedOn::saver_alone) {
    LocalFree(descriptor);
    return security.saver_alone(user_sid);
  }
  return security.hand_on(descriptor, list, (control & SE_DACL_PROTECTED) != 0);
}

CreatePendingCall pending_create_call = nullptr;

// Makes the pending file: a new one (it never opens or empties an entry that is there), with its
// security given at create, so it never exists with another, and shared with nobody until closed.
HANDLE create_pending(const std::wstring& name, SECURITY_ATTRIBUTES* security) {
  constexpr DWORD ACCESS = GENERIC_WRITE;
  constexpr DWORD SHARE = 0;
  constexpr DWORD DISPOSITION = CREATE_NEW;
  constexpr DWORD FLAGS = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  if (pending_create_call != nullptr) {
    return static_cast<HANDLE>(pending_create_call(name.c_str(), ACCESS, SHARE, security, DISPOSITION, FLAGS));
  }
  return CreateFileW(name.c_str(), ACCESS, SHARE, security, DISPOSITION, FLAGS, nullptr);
}

// Removes what an earlier save of ours left at the data folder's own pending name: a link itself
// (a folder link with RemoveDirectoryW), or a file, whose read-only, hidden or system attributes a
// sync or backup tool (or a person) may have set, and read-only refuses the removal. A folder is
// left to the create, which refuses it. A name that is already gone is no fault.
DWORD remove_leftover(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return is_not_found(code) ? 0 : code;
  }
  BOOL removed = TRUE;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (clear_before_replacing(attributes) && !SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      const DWORD code = GetLastError();
      return is_not_found(code) ? 0 : code;
    }
    removed = DeleteFileW(name.c_str());
  }
  const DWORD code = removed ? 0 : GetLastError();
  return is_not_found(code) ? 0 : code;
}

// A write the system ends short without an error code.
constexpr DWORD SHORT_WRITE = static_cast<DWORD>(-1);

DWORD write_and_flush(HANDLE file, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return SHORT_WRITE;
    p += written;
    left -= written;
  }
  return FlushFileBuffers(file) ? 0 : GetLastError();
}

std::unexpected<std::string> refusal(DWORD code) {
  if (code == SHORT_WRITE) return std::unexpected(std::string("failed to write whole buffer"));
  return std::unexpected(error_text(static_cast<int>(code)));
}

}  // namespace

bool is_name_surrogate(std::uint32_t reparse_tag) { return IsReparseTagNameSurrogate(reparse_tag); }

bool is_link(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A tag that could not be read says nothing of what the point stands for: taken for a link.
  return reparse_tag == 0 || is_name_surrogate(reparse_tag);
}

HandedOn handed_on(std::uint32_t attributes, std::uint32_t reparse_tag, bool owned_by_saver, bool has_list) {
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return HandedOn::saver_alone;
  // A link is replaced itself, and its target is not what is replaced; a cloud file's placeholder
  // (or any reparse point that stands for no other name) is the file.
  if (is_link(attributes, reparse_tag)) return HandedOn::saver_alone;
  // Another account's list speaks of what that account allowed; a file without one (a NULL list
  // grants everyone everything) has nothing to hand on that narrows.
  if (!owned_by_saver || !has_list) return HandedOn::saver_alone;
  return HandedOn::its_list;
}

void watch_pending_creates(CreatePendingCall call) { pending_create_call = call; }

std::expected<std::filesystem::path, std::string> write_pending_file(const std::filesystem::path& target,
                                                                     std::string_view bytes, PendingName naming) {
  PendingSecurity security;
  if (const DWORD code = prepare_security(security, target); code != 0) return refusal(code);
  std::filesystem::path file;
  HANDLE made = INVALID_HANDLE_VALUE;
  if (naming == PendingName::own) {
    file = pending_path_for(target);
    const std::wstring name = long_form(file);
    // A leftover held by a scanner for a moment refuses its removal, or keeps its name while its
    // removal waits for the holder to let go: both are waited out.
    const DWORD code = retry_while_held(name, [&]() -> DWORD {
      if (const DWORD removed = remove_leftover(name); removed != 0) return removed;
      made = create_pending(name, security.attributes());
      return made == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    });
    if (code != 0) return refusal(code);
  } else {
    for (int attempt = 0; attempt < FRESH_PENDING_NAME_TRIES && made == INVALID_HANDLE_VALUE; ++attempt) {
      std::uint64_t tag = 0;
      if (auto random = random_bytes(std::as_writable_bytes(std::span(&tag, 1))); !random) {
        return std::unexpected(random.error());
      }
      file = fresh_pending_path_for(target, tag);
      const std::wstring name = long_form(file);
      made = create_pending(name, security.attributes());
      if (made != INVALID_HANDLE_VALUE) break;
      const DWORD code = GetLastError();
      // Taken: a file, a link or a folder of that name, which are left as they are.
      const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                         (code == ERROR_ACCESS_DENIED && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES);
      if (!taken) return refusal(code);
    }
    if (made == INVALID_HANDLE_VALUE) return refusal(ERROR_FILE_EXISTS);
  }
  Handle h(made);
  DWORD code = write_and_flush(h.get(), bytes);
  if (!h.close() && code == 0) code = GetLastError();
  if (code != 0) {
    // Only the file made here goes; the save's own error is the one reported.
    DeleteFileW(long_form(file).c_str());
    return refusal(code);
  }
  return file;
}

SaveFolder::SaveFolder(std::intptr_t handle, std::filesystem::path target)
    : handle_(handle), target_(std::move(target)) {}
SaveFolder::SaveFolder(SaveFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), target_(std::move(other.target_)) {}
SaveFolder& SaveFolder::operator=(SaveFolder&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(target_, other.target_);
  return *this;
}
SaveFolder::~SaveFolder() = default;

std::expected<SaveFolder, std::string> SaveFolder::open_for(const std::filesystem::path& target) {
  return SaveFolder(-1, target);
}

std::expected<std::filesystem::path, std::string> SaveFolder::write_pending(std::string_view bytes,
                                                                            PendingName naming) {
  return write_pending_file(target_, bytes, naming);
}

std::expected<void, std::string> SaveFolder::replace_target(const std::filesystem::path& pending) {
  return replace_file(pending, target_);
}

std::expected<void, std::string> SaveFolder::remove_pending(const std::filesystem::path& pending) {
  return remove_file(pending);
}

}  // namespace quellmar::os
