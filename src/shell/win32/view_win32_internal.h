// What the web view's files share: the host's state, and the handlers each concern (page files,
// the command channel) attaches to the web view. Private to the Windows shell.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/com_win32.h"
#include "shell/piece_ledger.h"
#include "platform/windows_text.h"
#include "shell/win32/view_win32.h"

namespace quellmar {

// Everything here is touched on the window's thread only. The SDK's handlers hold it weakly, so a
// late event after the host is gone finds nothing to act on.
struct WebViewHost::State : std::enable_shared_from_this<WebViewHost::State> {
  HWND parent = nullptr;
  WebViewHostSettings settings;
  Events events;

  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> web_view;
  // A refusal made with the environment, for a request whose own answer cannot be made.
  ComRef<ICoreWebView2WebResourceResponse> refusal;
  // Replies may come from other threads after the host is gone; each holds the ledger it writes to.
  std::shared_ptr<PieceLedger> ledger = std::make_shared<PieceLedger>();
  std::wstring page_uri;
  std::optional<RECT> bounds;
  bool focus_wanted = false;
  // Closed by its owner: a controller that arrives late is closed at once, and nothing fails.
  bool closed = false;

  [[nodiscard]] bool page_is_ours() const;
  void fail(std::string text) const;
};

// Whether a URI is at our origin (a name that merely begins like ours is not).
[[nodiscard]] inline bool is_our_uri(std::wstring_view uri) { return uri.starts_with(WEBVIEW2_ORIGIN); }

// Page files: every request of the web view is answered from the table or refused.
[[nodiscard]] HRESULT serve_request(WebViewHost::State& state, ICoreWebView2* view,
                                    ICoreWebView2WebResourceRequestedEventArgs* args);
// The page's alert and confirm in the program's own message box.
[[nodiscard]] HRESULT show_script_dialog(WebViewHost::State& state, ICoreWebView2* view,
                                         ICoreWebView2ScriptDialogOpeningEventArgs* args);
// The context menu: only its editing items, or none.
[[nodiscard]] HRESULT trim_context_menu(WebViewHost::State& state, ICoreWebView2* view,
                                        ICoreWebView2ContextMenuRequestedEventArgs* args);
// The command channel: a message from our page becomes a call, answered once on this thread.
[[nodiscard]] HRESULT take_message(WebViewHost::State& state, ICoreWebView2* view,
                                   ICoreWebView2WebMessageReceivedEventArgs* args);

}  // namespace quellmar
