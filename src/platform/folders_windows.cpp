#include <windows.h>

#include <string>
#include <string_view>

#include "core/os.h"
#include "platform/folders.h"
#include "platform/windows_text.h"

namespace quellmar {
namespace {

// GetTempPath2W (Windows 11, and 10 from build 20348) gives SYSTEM processes a folder of their own;
// older systems only have GetTempPathW, so it is looked up at run time.
using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPathFn temp_path_function() {
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (FARPROC found = GetProcAddress(kernel, "GetTempPath2W")) {
      return reinterpret_cast<GetTempPathFn>(reinterpret_cast<void (*)()>(found));
    }
  }
  return &GetTempPathW;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive with its root folder (C:\Users), or a share or device path (\\server\share, \\?\C:\Users).
// "C:Users" follows the drive's current folder and "\Users" the current drive. The library's
// is_absolute knows no shares.
bool is_absolute(std::wstring_view path) {
  if (path.size() < 3) return false;
  const auto letter = static_cast<wchar_t>(path[0] | 0x20);
  if (letter >= L'a' && letter <= L'z' && path[1] == L':' && is_separator(path[2])) return true;
  return is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::unexpected(std::string(LOCAL_APP_DATA_MISSING));
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // too small: `length` is the size needed, terminator included
  }
  if (!is_absolute(value)) return std::unexpected(std::string(LOCAL_APP_DATA_MISSING));
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> name_the_system_alters(const std::filesystem::path& path) {
  for (const auto& part : path.relative_path()) {
    const std::wstring& name = part.native();
    // "." and ".." name the folder itself and its parent, which Windows resolves the same everywhere.
    if (name.empty() || name == L"." || name == L"..") continue;
    if (name.back() == L' ' || name.back() == L'.') return part;
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> temp_folder() {
  const GetTempPathFn get_temp_path = temp_path_function();
  std::wstring value(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = get_temp_path(static_cast<DWORD>(value.size()), value.data());
    if (length == 0) return std::unexpected(os::error_text(static_cast<int>(GetLastError())));
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length + 1);
  }
}

}  // namespace quellmar
