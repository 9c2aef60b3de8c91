// The two calls of Microsoft's loader that the program makes, answered by the stand-in runtime.
#include <cwchar>
#include <string>

#include "platform/windows_text.h"
#include "standin_runtime.h"

using quellmar::ComRef;
using quellmar::narrow;
using quellmar::standin::InEvent;
using quellmar::standin::Runtime;
using quellmar::standin::StandinController;
using quellmar::standin::StandinEnvironment;
using quellmar::standin::StandinWebView;

namespace {

// WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the runtime reads it: AARRGGBB in hexadecimal.
std::optional<COREWEBVIEW2_COLOR> colour_of(const std::wstring& text) {
  if (text.size() != 8) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 16);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return COREWEBVIEW2_COLOR{static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16),
                            static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
}

}  // namespace

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (version == nullptr) return E_POINTER;
  Runtime::get().note("version-asked");
  static constexpr wchar_t VERSION[] = L"0.0.0.0 stand-in";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof VERSION));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*version, VERSION, std::size(VERSION));
  return S_OK;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  Runtime& runtime = Runtime::get();
  runtime.run_commands();  // what the test set up before the program started
  std::wstring variable(64, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", variable.data(),
                                               static_cast<DWORD>(variable.size()));
  variable.resize(length < variable.size() ? length : 0);
  runtime.note("environment user-data=" + narrow(user_data_folder == nullptr ? L"" : user_data_folder) +
               " background-variable=" + (length == 0 ? std::string("unset") : narrow(variable)) +
               " options=" + (options != nullptr ? "given" : "none"));
  if (done == nullptr) return E_POINTER;
  if (auto colour = colour_of(variable)) runtime.background = *colour;

  auto view = ComRef<StandinWebView>::adopt(new StandinWebView());
  view->refused = runtime.refusals;
  auto controller = ComRef<StandinController>::adopt(new StandinController(view.get()));
  runtime.environment = ComRef<StandinEnvironment>::adopt(new StandinEnvironment(view.get(), controller.get()));
  if (runtime.refuse_responses) runtime.environment->refuses_response = [](int, bool) { return true; };
  runtime.web_view = std::move(view);
  runtime.controller = std::move(controller);
  runtime.post([keep = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done)] {
    InEvent inside;
    (void)keep->Invoke(S_OK, Runtime::get().environment.get());
  });
  return S_OK;
}
