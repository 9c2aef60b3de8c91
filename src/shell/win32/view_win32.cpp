// The web view inside the Windows window: its controller over the parent, its settings, and the
// handlers that keep it on our page: navigations away and new windows refused, the page loaded
// again when its process goes, the bridge added before the first page.
#include "shell/win32/view_win32.h"

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <utility>

#include "shell/channel_protocol.h"
#include "shell/win32/view_win32_internal.h"
#include "shell/win32/loader_win32.h"

namespace quellmar {

namespace {

using State = WebViewHost::State;

// A handler that acts on the host while it exists and does nothing after.
template <class I, class F>
ComRef<I> bound_handler(State& state, const IID& iid, F act) {
  return make_handler<I>(iid, [host = state.weak_from_this(), act = std::move(act)](auto... args) -> HRESULT {
    auto alive = host.lock();
    return alive ? act(*alive, args...) : S_OK;
  });
}

// One of the web view's events, handled while the host exists and is open. Handlers are never
// taken off: closing the controller lets go of them all.
template <class View, class I, class F>
[[nodiscard]] HRESULT listen(State& state, View* view,
                             HRESULT (STDMETHODCALLTYPE View::*add)(I*, EventRegistrationToken*), const IID& iid,
                             F act) {
  EventRegistrationToken token{};
  auto open_only = [act = std::move(act)](State& open, auto... args) -> HRESULT {
    return open.closed ? S_OK : act(open, args...);
  };
  return (view->*add)(bound_handler<I>(state, iid, std::move(open_only)).get(), &token);
}

// A handler or filter the web view refused ends the start: without it a request that must be
// refused, or a navigation away, would go on unseen.
bool took(State& state, const char* what, HRESULT result) {
  if (SUCCEEDED(result)) return true;
  state.fail(std::string("The web view refused to let the program ") + what + ": " + system_text(result));
  return false;
}

// Whether the runtime lets the program trim its context menu (ICoreWebView2_11), or the menu must go.
enum class ContextMenus { trimmed, none };

void configure(ICoreWebView2Settings* settings, ContextMenus menus) {
  // Ctrl+wheel and Ctrl+plus would zoom the page out of the layout it was made for.
  (void)settings->put_IsZoomControlEnabled(FALSE);
  (void)settings->put_IsStatusBarEnabled(FALSE);
  (void)settings->put_AreDevToolsEnabled(FALSE);
  (void)settings->put_IsWebMessageEnabled(TRUE);
  // The page's alert and confirm appear in the program's own dialog (ScriptDialogOpening).
  (void)settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  // An older runtime cannot trim the menu of its Back, Reload and Save as: it offers none.
  if (menus == ContextMenus::none) (void)settings->put_AreDefaultContextMenusEnabled(FALSE);
  // F5 and Ctrl+R would reload the page and throw an unsaved interview away.
  if (auto newer = ComRef<ICoreWebView2Settings>::share(settings).query<ICoreWebView2Settings3>(
          IID_ICoreWebView2Settings3)) {
    (void)newer->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
}

HRESULT on_navigation_starting(State&, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  const bool ours = SUCCEEDED(args->get_Uri(&uri)) && is_our_uri(take_co_text(uri));
  if (!ours) (void)args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT on_new_window(State&, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a window of ours to show it in: nothing opens.
  (void)args->put_Handled(TRUE);
  return S_OK;
}

HRESULT on_process_failed(State& state, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is dead with it; the program ends in order.
      state.fail("The web view stopped: its browser process ended unexpectedly.");
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The workspace lives on our side, so the page shows it again at once; only an unsaved
      // interview is gone.
      (void)state.web_view->Navigate(state.page_uri.c_str());
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // A long script or a busy machine (a local model loading), raised again every few seconds
      // until the page answers: it is waited for, since a reload would lose an unsaved interview.
      break;
    default:
      break;  // helper processes: the runtime starts them anew itself
  }
  return S_OK;
}

// The first page only once the bridge is in place, so the page never runs without it.
HRESULT on_bridge_added(State& state, HRESULT result, LPCWSTR) {
  if (FAILED(result)) {
    state.fail("The web view cannot take the page's bridge: " + system_text(result));
    return S_OK;
  }
  const HRESULT navigated = state.web_view->Navigate(state.page_uri.c_str());
  if (FAILED(navigated)) state.fail("The web view cannot open the page: " + system_text(navigated));
  return S_OK;
}

[[nodiscard]] HRESULT add_resource_filter(ICoreWebView2* web_view) {
  // Every request of every kind, the page's workers too: what is not ours is refused.
  auto newer = ComRef<ICoreWebView2>::share(web_view).query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  if (newer && SUCCEEDED(newer->AddWebResourceRequestedFilterWithRequestSourceKinds(
                   L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL))) {
    return S_OK;
  }
  return web_view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

HRESULT on_controller(State& state, HRESULT result, ICoreWebView2Controller* controller) {
  if (state.closed) {
    if (SUCCEEDED(result) && controller != nullptr) (void)controller->Close();
    return S_OK;
  }
  if (FAILED(result) || controller == nullptr) {
    state.fail(web_view_refused_text(FAILED(result) ? result : E_FAIL));
    return S_OK;
  }
  state.controller = ComRef<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(state.web_view.put())) || !state.web_view) {
    state.fail("The web view cannot be made: it came without its page view.");
    return S_OK;
  }
  if (auto colored = state.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const std::uint32_t rgb = state.settings.background_rgb;
    (void)colored->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, static_cast<BYTE>(rgb >> 16),
                                                                 static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)});
  }
  RECT bounds = {};
  if (state.bounds) {
    bounds = *state.bounds;
  } else if (state.parent != nullptr) {
    GetClientRect(state.parent, &bounds);
  }
  (void)controller->put_Bounds(bounds);
  (void)controller->put_IsVisible(TRUE);

  const auto menus = state.web_view.query<ICoreWebView2_11>(IID_ICoreWebView2_11);
  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(state.web_view->get_Settings(settings.put())) && settings) {
    configure(settings.get(), menus ? ContextMenus::trimmed : ContextMenus::none);
  }

  ICoreWebView2* view = state.web_view.get();
  const bool listening =
      took(state, "keep the page at its origin (NavigationStarting)",
           listen(state, view, &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
                  on_navigation_starting)) &&
      took(state, "refuse new windows (NewWindowRequested)",
           listen(state, view, &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
                  on_new_window)) &&
      took(state, "watch the page's process (ProcessFailed)",
           listen(state, view, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                  on_process_failed)) &&
      took(state, "show the page's questions (ScriptDialogOpening)",
           listen(state, view, &ICoreWebView2::add_ScriptDialogOpening,
                  IID_ICoreWebView2ScriptDialogOpeningEventHandler, show_script_dialog)) &&
      took(state, "serve the page's files (WebResourceRequested)",
           listen(state, view, &ICoreWebView2::add_WebResourceRequested,
                  IID_ICoreWebView2WebResourceRequestedEventHandler, serve_request)) &&
      took(state, "see every request (the resource filter)", add_resource_filter(view)) &&
      took(state, "take the page's calls (WebMessageReceived)",
           listen(state, view, &ICoreWebView2::add_WebMessageReceived,
                  IID_ICoreWebView2WebMessageReceivedEventHandler, take_message)) &&
      (!menus || took(state, "trim the context menu (ContextMenuRequested)",
                      listen(state, menus.get(), &ICoreWebView2_11::add_ContextMenuRequested,
                             IID_ICoreWebView2ContextMenuRequestedEventHandler, trim_context_menu)));
  if (!listening) return S_OK;

  const std::wstring script = widen(state.settings.bridge_script);
  const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), bound_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          state, IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, on_bridge_added)
                          .get());
  if (FAILED(added)) {
    state.fail("The web view cannot take the page's bridge: " + system_text(added));
    return S_OK;
  }
  if (state.focus_wanted) (void)controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

// The controller over the parent, from an environment: the real runtime's or a test's.
void make_controller(State& state, ICoreWebView2Environment* environment) {
  state.environment = ComRef<ICoreWebView2Environment>::share(environment);
  // Kept for a request whose own answer cannot be made then: it is refused all the same.
  const HRESULT refusal = environment->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"",
                                                                 state.refusal.put());
  if (FAILED(refusal) || !state.refusal) {
    state.fail("The web view cannot be made: it cannot answer the page's requests: " +
               system_text(FAILED(refusal) ? refusal : E_FAIL));
    return;
  }
  const HRESULT asked = environment->CreateCoreWebView2Controller(
      state.parent, bound_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                        state, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, on_controller)
                        .get());
  if (FAILED(asked)) state.fail(web_view_refused_text(asked));
}

}  // namespace

bool State::page_is_ours() const {
  LPWSTR source = nullptr;
  return web_view && SUCCEEDED(web_view->get_Source(&source)) && is_our_uri(take_co_text(source));
}

void State::fail(std::string text) const {
  if (!closed && events.failed) events.failed(std::move(text));
}

WebViewHost::WebViewHost(HWND parent, WebViewHostSettings settings, Events events)
    : state_(std::make_shared<State>()) {
  state_->parent = parent;
  state_->settings = std::move(settings);
  state_->events = std::move(events);
  state_->page_uri = std::wstring(WEBVIEW2_ORIGIN) + widen(state_->settings.page);
}

WebViewHost::~WebViewHost() { close(); }

void WebViewHost::close() {
  State& state = *state_;
  state.closed = true;
  if (!state.controller) return;
  auto controller = std::move(state.controller);
  state.web_view.reset();
  (void)controller->Close();
}

std::expected<void, std::string> WebViewHost::start() {
  auto loader = load_webview2(program_folder());
  if (!loader) return std::unexpected(loader.error());
  // Read by the runtime when the environment is made: the view is dark before its first paint,
  // which the controller's own colour alone does not promise.
  wchar_t color[16];
  std::swprintf(color, std::size(color), L"FF%06X", static_cast<unsigned>(state_->settings.background_rgb & 0xFFFFFF));
  SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", color);

  auto done = bound_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      *state_, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [](State& state, HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          state.fail(web_view_refused_text(FAILED(result) ? result : E_FAIL));
          return S_OK;
        }
        make_controller(state, environment);
        return S_OK;
      });
  const HRESULT started = loader->create_environment(nullptr, state_->settings.user_data_folder.c_str(), nullptr,
                                                     done.get());
  if (FAILED(started)) return std::unexpected(web_view_refused_text(started));
  return {};
}

void WebViewHost::start_with(ICoreWebView2Environment* environment) { make_controller(*state_, environment); }

void WebViewHost::set_bounds(RECT bounds) {
  state_->bounds = bounds;
  if (state_->controller) (void)state_->controller->put_Bounds(bounds);
}

void WebViewHost::focus() {
  state_->focus_wanted = true;
  if (state_->controller) (void)state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::parent_moved() {
  if (state_->controller) (void)state_->controller->NotifyParentWindowPositionChanged();
}

void WebViewHost::notify_page(std::string_view event, std::string_view payload_json) {
  // A notice for a page that is not ours, or not there yet, goes nowhere.
  if (!state_->page_is_ours()) return;
  std::string text = R"({"event":)" + json_string(event) + R"(,"payload":)" +
                     std::string(payload_json.empty() ? std::string_view("null") : payload_json) + "}";
  (void)state_->web_view->PostWebMessageAsJson(widen(text).c_str());
}

}  // namespace quellmar
