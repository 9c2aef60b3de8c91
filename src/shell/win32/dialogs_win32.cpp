// The page's alert() and confirm() in the program's own message box, titled like its other
// messages. The box is shown from the window's message loop, not inside the web view's event:
// the event is held open with its deferral until the person has answered.
#include "shell/win32/view_win32_internal.h"

namespace quellmar {

HRESULT show_script_dialog(WebViewHost::State& state, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  LPWSTR raw = nullptr;
  ComRef<ICoreWebView2Deferral> deferral;
  if (!state.settings.post_to_ui) return S_OK;  // the engine's default answer, without a box
  if (FAILED(args->get_Kind(&kind)) || FAILED(args->get_Message(&raw)) || FAILED(args->GetDeferral(deferral.put()))) {
    CoTaskMemFree(raw);
    return S_OK;
  }
  std::wstring message = take_co_text(raw);
  auto held = ComRef<ICoreWebView2ScriptDialogOpeningEventArgs>::share(args);
  HWND owner = state.parent;
  state.settings.post_to_ui([owner, kind, message = std::move(message), held, deferral] {
    switch (kind) {
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
        MessageBoxW(owner, message.c_str(), L"Quellmar", MB_OK | MB_ICONINFORMATION);
        break;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
        if (MessageBoxW(owner, message.c_str(), L"Quellmar", MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
          (void)held->Accept();
        }
        break;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
        (void)held->Accept();  // the program only leaves its page to load it again
        break;
      default:
        break;  // a prompt has no box of ours: it answers as if cancelled
    }
    (void)deferral->Complete();
  });
  return S_OK;
}

}  // namespace quellmar
