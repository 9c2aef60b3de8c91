// Microsoft's WebView2 loader, taken from the program's own folder only, and the runtime it finds.
// Each failure is one sentence for a person: what is missing and what to do about it.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <expected>
#include <string>

namespace quellmar {

inline constexpr const wchar_t* WEBVIEW2_LOADER_NAME = L"WebView2Loader.dll";

struct WebView2Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                    ICoreWebView2EnvironmentOptions* options,
                                                    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
  using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
  CreateEnvironment create_environment = nullptr;
  BrowserVersion browser_version = nullptr;
};

// The folder of the running program, with a trailing separator.
[[nodiscard]] std::wstring program_folder();

// The loader in `folder` (never from the DLL search path), once the runtime it finds is known to be
// installed. The loader stays loaded for the life of the process: the web view runs on its code.
[[nodiscard]] std::expected<WebView2Loader, std::string> load_webview2(const std::wstring& folder);

// The sentences for a runtime that is not there, and for a web view the runtime refused to make.
[[nodiscard]] std::string runtime_missing_text();
[[nodiscard]] std::string web_view_refused_text(HRESULT result);

}  // namespace quellmar
