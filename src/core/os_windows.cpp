// Windows implementation of core/os.h with Win32 calls, so every failure keeps its GetLastError code.
// Paths go to the W functions as the UTF-16 that std::filesystem::path holds on this system, in the
// \\?\ form once they are too long for the plain one.
//
// Virus scanners, search indexers and backup or sync tools open new files for a moment. Opening,
// writing and replacing a file are tried again for about a second while such a holder refuses them;
// the refusal reported, if it never lets go, is the first one. A refusal that lasts (a folder or a
// read-only file in the way, or a hidden or system file in the way of a new one) is reported at once.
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
bool can_go_away(DWORD code, const std::wstring& name, HeldAttempt attempt) {
  if (code != ERROR_ACCESS_DENIED) return refusal_can_go_away(code, attempt, 0, 0);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const DWORD looked = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  return refusal_can_go_away(code, attempt, attributes, looked);
}

// The waits between attempts, growing; 945 ms in all.
constexpr std::array<DWORD, 6> HELD_FILE_WAITS_MS = {15, 30, 60, 120, 240, 480};

std::atomic<std::uint64_t> held_file_wait_count{0};

// Runs `attempt` (which returns 0 or the system's error code) on the file `name` until it succeeds,
// fails for a reason that does not go away, or the waits are used up; the result is 0 or the first
// refusal's code.
template <class Attempt>
DWORD retry_while_held(const std::wstring& name, HeldAttempt kind, Attempt attempt) {
  const DWORD first = attempt();
  if (first == 0 || !can_go_away(first, name, kind)) return first;
  for (const DWORD wait : HELD_FILE_WAITS_MS) {
    held_file_wait_count.fetch_add(1, std::memory_order_relaxed);
    Sleep(wait);
    const DWORD code = attempt();
    if (code == 0) return 0;
    if (!can_go_away(code, name, kind)) return code;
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

bool refusal_can_go_away(std::uint32_t code, HeldAttempt attempt, std::uint32_t attributes, std::uint32_t look_error) {
  // A sharing or lock violation is another program holding the file.
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
  if (code != ERROR_ACCESS_DENIED) return false;
  // An entry that refuses even a look at its attributes is one that its holder is deleting.
  if (attributes == INVALID_FILE_ATTRIBUTES) return look_error == ERROR_ACCESS_DENIED || look_error == ERROR_SHARING_VIOLATION;
  // Access denied on a file that is there is one open elsewhere without delete sharing, or being
  // deleted by its holder; but a folder or a read-only file stays that way, and so does a hidden or
  // system file to an open that creates.
  std::uint32_t lasting = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
  if (attempt == HeldAttempt::create_always) lasting |= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (attributes & lasting) == 0;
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
  const DWORD code = retry_while_held(name, HeldAttempt::other, [&]() -> DWORD {
    return GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data) ? 0 : GetLastError();
  });
  if (is_not_found(code)) return std::optional<std::uint64_t>{};
  if (code != 0) return std::unexpected(error_text(static_cast<int>(code)));
  return std::optional<std::uint64_t>{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

bool exists(const std::filesystem::path& file) {
  return GetFileAttributesW(long_form(file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& file, std::size_t limit) {
  const std::wstring name = long_form(file);
  std::string bytes;
  const DWORD code = retry_while_held(name, HeldAttempt::other, [&]() -> DWORD {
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

enum class Links { followed, replaced };

// The access list of a file that a new one replaces, and whether it shuts out what its folder
// passes on. The list lives in the descriptor, which is freed with it.
class Access {
 public:
  Access() = default;
  Access(PSECURITY_DESCRIPTOR descriptor, PACL dacl, bool shut) : descriptor_(descriptor), dacl_(dacl), shut_(shut) {}
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  Access(Access&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)), dacl_(other.dacl_), shut_(other.shut_) {}
  ~Access() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PACL dacl() const { return dacl_; }
  // An inherited-only list stays inheriting; a protected one stays shut to the folder's.
  SECURITY_INFORMATION what() const {
    return DACL_SECURITY_INFORMATION |
           (shut_ ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PACL dacl_ = nullptr;
  bool shut_ = false;
};

std::expected<void, std::string> write_whole(const std::filesystem::path& file, std::string_view bytes,
                                             Durability durability, Links links, const Access* access = nullptr) {
  const std::wstring name = long_form(file);
  // A write the system ends short without an error code; never retried.
  constexpr DWORD SHORT_WRITE = static_cast<DWORD>(-1);
  const DWORD code = retry_while_held(name, HeldAttempt::create_always, [&]() -> DWORD {
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (links == Links::replaced) {
      // A link at the name goes, itself (a folder link with RemoveDirectoryW), and the open that
      // follows takes a link that appeared in the meantime as the entry, never its target. A plain
      // file is emptied as usual: deleting it would leave its name taken while a scanner holds it.
      const DWORD attributes = GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name.c_str())
                                                                     : DeleteFileW(name.c_str());
        const DWORD refused = removed ? 0 : GetLastError();
        if (refused != 0 && !is_not_found(refused)) return refused;
      }
      // A leftover of ours made read-only, hidden or system (by a sync or backup tool, or a person)
      // refuses the open for good; the open clears its attributes anyway, so clearing them first
      // loses nothing. A file that is gone meanwhile is no fault: the open makes a new one.
      if (clear_before_replacing(attributes) && !SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        const DWORD refused = GetLastError();
        if (!is_not_found(refused)) return refused;
      }
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    const DWORD rights = access != nullptr ? GENERIC_WRITE | WRITE_DAC : GENERIC_WRITE;
    Handle h(CreateFileW(name.c_str(), rights, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, flags, nullptr));
    if (!h.valid()) return GetLastError();
    // The access goes on before any byte does, so the data is never readable by more than it was.
    if (access != nullptr) {
      const DWORD refused = SetSecurityInfo(h.get(), SE_FILE_OBJECT, access->what(), nullptr, nullptr, access->dacl(), nullptr);
      if (refused != ERROR_SUCCESS && access_refusal(refused) == AccessRefusal::fail_the_save) return refused;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h.get(), p, chunk, &written, nullptr)) return GetLastError();
      if (written == 0) return SHORT_WRITE;
      p += written;
      left -= written;
    }
    if (durability == Durability::flushed && !FlushFileBuffers(h.get())) return GetLastError();
    if (!h.close()) return GetLastError();
    return 0;
  });
  if (code == SHORT_WRITE) return std::unexpected(std::string("failed to write whole buffer"));
  if (code != 0) return std::unexpected(error_text(static_cast<int>(code)));
  return {};
}

}  // namespace

std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes,
                                            Durability durability) {
  return write_whole(file, bytes, durability, Links::followed);
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& file, std::string_view bytes,
                                                Durability durability) {
  return write_whole(file, bytes, durability, Links::replaced);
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
  // Opened through every link of the chain (no rights asked, so no holder's sharing refuses it); a
  // link whose target is missing fails here. Other reparse points (a cloud file) name themselves.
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
  const DWORD code = retry_while_held(target, HeldAttempt::other, [&]() -> DWORD {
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

// The access list of `replaced` when it is a file of its own: none for no file, a folder, a link (its
// target is not what is replaced) or a list that grants everything (a file system that keeps none
// says so), where the new file keeps what its folder passes on.
std::expected<std::optional<Access>, DWORD> access_of(const std::filesystem::path& replaced) {
  const std::wstring name = long_form(replaced);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (is_not_found(code)) return std::optional<Access>{};
    return std::unexpected(code);
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::optional<Access>{};
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A file its holder is deleting refuses even this open for a moment, as it refuses the move.
  const DWORD code = retry_while_held(name, HeldAttempt::other, [&]() -> DWORD {
    Handle h(CreateFileW(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return GetLastError();
    return GetSecurityInfo(h.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                           &descriptor);
  });
  if (is_not_found(code)) return std::optional<Access>{};
  if (code != ERROR_SUCCESS) return std::unexpected(code);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const DWORD refused = GetLastError();
    LocalFree(descriptor);
    return std::unexpected(refused);
  }
  Access access(descriptor, dacl, (control & SE_DACL_PROTECTED) != 0);
  if (dacl == nullptr) return std::optional<Access>{};
  return std::optional<Access>{std::move(access)};
}

}  // namespace

// The new file takes the access list of the file it replaces, protected or inheriting as that one
// was, so a list set by hand on a file in a shared or synced folder outlives the save. The owner is
// not copied: setting one takes privileges a person's program does not hold. A new file takes what
// its folder passes on: in the per-user data folder the person's own.
std::expected<void, std::string> write_replacement(const std::filesystem::path& file, std::string_view bytes,
                                                   const std::filesystem::path& replaced) {
  auto access = access_of(replaced);
  if (!access) {
    if (access_refusal(access.error()) == AccessRefusal::fail_the_save) {
      return std::unexpected(error_text(static_cast<int>(access.error())));
    }
    return write_new_file(file, bytes, Durability::flushed);
  }
  return write_whole(file, bytes, Durability::flushed, Links::replaced, access->has_value() ? &**access : nullptr);
}

}  // namespace quellmar::os
