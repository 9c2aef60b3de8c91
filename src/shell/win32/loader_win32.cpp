#include "shell/win32/loader_win32.h"

#include "platform/windows_text.h"

namespace quellmar {

namespace {

bool is_not_installed(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

}  // namespace

std::string runtime_missing_text() {
  return "The Microsoft Edge WebView2 Runtime is not installed. Install it from Microsoft (Windows 11 includes it) "
         "and start Quellmar again.";
}

std::string web_view_refused_text(HRESULT result) {
  if (is_not_installed(result)) return runtime_missing_text();
  return "The web view cannot be made: " + system_text(result);
}

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // a long path: ask again with room for it
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::expected<WebView2Loader, std::string> load_webview2(const std::wstring& folder) {
  const std::wstring path = folder + WEBVIEW2_LOADER_NAME;
  // By full path only: a loader planted anywhere on the search path must never run in our process.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::unexpected("WebView2Loader.dll is missing beside quellmar.exe in " + narrow(folder) +
                             ". Copy the whole Quellmar folder, not quellmar.exe alone, and start Quellmar from there.");
    }
    return std::unexpected("WebView2Loader.dll beside quellmar.exe in " + narrow(folder) + " cannot be loaded: " +
                           system_text(HRESULT_FROM_WIN32(error)) + ". Copy the whole Quellmar folder again.");
  }
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<WebView2Loader::CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version = reinterpret_cast<WebView2Loader::BrowserVersion>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader.create_environment == nullptr || loader.browser_version == nullptr) {
    FreeLibrary(module);
    return std::unexpected("WebView2Loader.dll beside quellmar.exe in " + narrow(folder) +
                           " is not Microsoft's WebView2 loader. Copy the whole Quellmar folder again.");
  }
  LPWSTR version = nullptr;
  const HRESULT found = loader.browser_version(nullptr, &version);
  const bool has_version = version != nullptr && version[0] != L'\0';
  CoTaskMemFree(version);
  if (FAILED(found) || !has_version) {
    FreeLibrary(module);
    if (is_not_installed(found) || SUCCEEDED(found)) return std::unexpected(runtime_missing_text());
    return std::unexpected("The Microsoft Edge WebView2 Runtime cannot be used: " + system_text(found));
  }
  return loader;
}

}  // namespace quellmar
