// Windows implementation of core/os.h with Win32 calls, so every failure keeps its GetLastError code.
// Paths go to the W functions as the UTF-16 that std::filesystem::path holds on this system, in the
// \\?\ form once they are too long for the plain one.
//
// Virus scanners, search indexers and backup or sync tools open new files for a moment. Opening,
// writing and replacing a file are tried again for about a second while such a holder refuses them;
// the refusal reported, if it never lets go, is the first one. A refusal that lasts (a folder or a
// read-only file in the way) is reported at once.
#include <windows.h>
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
#include "core/os_windows_files.h"
#include "core/path_text.h"

namespace quellmar::os {
namespace detail {

std::unexpected<std::string> last_error() { return std::unexpected(error_text(static_cast<int>(GetLastError()))); }

bool is_not_found(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Looks at the entry after a refusal; only access denied needs to know what stands at the name.
bool can_go_away(DWORD code, const std::wstring& name) {
  if (code != ERROR_ACCESS_DENIED) return refusal_can_go_away(code, 0, 0);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const DWORD looked = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  return refusal_can_go_away(code, attributes, looked);
}

namespace {

// The waits between attempts, growing; 945 ms in all.
constexpr std::array<DWORD, 6> HELD_FILE_WAITS_MS = {15, 30, 60, 120, 240, 480};

std::atomic<std::uint64_t> held_file_wait_count{0};

// A path longer than a plain one may be (MAX_PATH less room for an 8.3 file name, the bound of
// CreateDirectoryW) takes the \\?\ form. Shorter paths go unchanged.
constexpr std::size_t PLAIN_PATH_UNITS = MAX_PATH - 12;

}  // namespace

bool wait_for_holder(int attempt) {
  if (attempt < 0 || static_cast<std::size_t>(attempt) >= HELD_FILE_WAITS_MS.size()) return false;
  held_file_wait_count.fetch_add(1, std::memory_order_relaxed);
  Sleep(HELD_FILE_WAITS_MS[static_cast<std::size_t>(attempt)]);
  return true;
}

std::wstring long_form(const std::filesystem::path& path) {
  const std::wstring& plain = path.native();
  if (plain.size() < PLAIN_PATH_UNITS) return plain;
  return full_long_form(plain);
}

DWORD reparse_tag_of(const std::wstring& name) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
}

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

}  // namespace detail

using namespace detail;

namespace {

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

}  // namespace

std::uint64_t held_file_waits() { return held_file_wait_count.load(std::memory_order_relaxed); }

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

bool is_name_surrogate(std::uint32_t reparse_tag) { return IsReparseTagNameSurrogate(reparse_tag); }

bool is_link(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A tag that could not be read says nothing of what the point stands for: taken for a link.
  return reparse_tag == 0 || is_name_surrogate(reparse_tag);
}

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

}  // namespace quellmar::os
