#include <windows.h>

#include <string>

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

}  // namespace

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::unexpected(std::string(LOCAL_APP_DATA_MISSING));
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length);  // too small: `length` is the size needed, terminator included
  }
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
