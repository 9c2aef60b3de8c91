#include "fake_webview2.h"

#include <cstring>

namespace quellmar::fake {

namespace {

// Text handed out as the SDK does: allocated with CoTaskMemAlloc, freed by the taker.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

HRESULT set_flag(bool& flag, BOOL value) {
  flag = value != FALSE;
  return S_OK;
}

HRESULT get_flag(bool flag, BOOL* out) {
  *out = flag ? TRUE : FALSE;
  return S_OK;
}

std::string read_all(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer, sizeof buffer, &read);
    bytes.append(buffer, read);
    if (FAILED(result) || read == 0) break;
  }
  return bytes;
}

}  // namespace

std::optional<std::wstring> Response::header(std::wstring_view name) const {
  std::wstring_view rest = headers;
  while (!rest.empty()) {
    const std::size_t end = rest.find(L"\r\n");
    std::wstring_view line = rest.substr(0, end);
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 2);
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos || line.substr(0, colon) != name) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (value.starts_with(L' ')) value.remove_prefix(1);
    return std::wstring(value);
  }
  return std::nullopt;
}

HRESULT FakeRequest::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }

std::optional<Response> RequestArgs::response() const {
  if (!response_) return std::nullopt;
  return static_cast<FakeResponse*>(response_.get())->response();
}
HRESULT RequestArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  *request = request_.get();
  request_->AddRef();
  return S_OK;
}
HRESULT RequestArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  response_ = ComRef<ICoreWebView2WebResourceResponse>::share(response);
  return S_OK;
}
HRESULT RequestArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  return S_OK;
}

HRESULT NavigationArgs::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT NavigationArgs::put_Cancel(BOOL cancel) { return set_flag(cancelled, cancel); }
HRESULT NavigationArgs::get_Cancel(BOOL* cancel) { return get_flag(cancelled, cancel); }

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT NewWindowArgs::put_Handled(BOOL value) { return set_flag(handled, value); }
HRESULT NewWindowArgs::get_Handled(BOOL* value) { return get_flag(handled, value); }
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  window_given = window != nullptr;
  return S_OK;
}

HRESULT MessageArgs::get_Source(LPWSTR* source) { return give_text(source_, source); }
HRESULT MessageArgs::get_WebMessageAsJson(LPWSTR* json) { return give_text(text_, json); }
HRESULT MessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (!as_string_) {
    *text = nullptr;
    return E_INVALIDARG;  // as the runtime answers for a message that is not a string
  }
  return give_text(text_, text);
}

HRESULT ScriptDialogArgs::get_Message(LPWSTR* message) { return give_text(message_, message); }

HRESULT FakeMenuItem::get_Name(LPWSTR* value) { return give_text(entry_.name, value); }

FakeMenuItems::FakeMenuItems(const std::vector<MenuEntry>& entries)
    : ComObject({&IID_ICoreWebView2ContextMenuItemCollection}) {
  for (const MenuEntry& entry : entries) items.push_back(ComRef<FakeMenuItem>::adopt(new FakeMenuItem(entry)));
}
HRESULT FakeMenuItems::get_Count(UINT32* value) {
  *value = static_cast<UINT32>(items.size());
  return S_OK;
}
HRESULT FakeMenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) {
  if (index >= items.size()) return E_INVALIDARG;
  *value = items[index].get();
  (*value)->AddRef();
  return S_OK;
}
HRESULT FakeMenuItems::RemoveValueAtIndex(UINT32 index) {
  if (index >= items.size()) return E_INVALIDARG;
  items.erase(items.begin() + index);
  return S_OK;
}
HRESULT FakeMenuItems::InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) {
  if (index > items.size() || value == nullptr) return E_INVALIDARG;
  items.insert(items.begin() + index, ComRef<FakeMenuItem>::share(static_cast<FakeMenuItem*>(value)));
  return S_OK;
}

HRESULT ContextMenuArgs::get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) {
  *value = items.get();
  items->AddRef();
  return S_OK;
}
HRESULT ContextMenuArgs::get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) {
  *value = target_.get();
  target_->AddRef();
  return S_OK;
}

FakeWebView::FakeWebView(bool newer)
    : ComObject(newer ? std::initializer_list<const IID*>{&IID_ICoreWebView2, &IID_ICoreWebView2_11,
                                                          &IID_ICoreWebView2_22}
                      : std::initializer_list<const IID*>{&IID_ICoreWebView2}),
      settings(ComRef<FakeSettings>::adopt(new FakeSettings(newer))) {}

template <class I>
HRESULT FakeWebView::keep(const wchar_t* event, ComRef<I>& slot, I* handler, EventRegistrationToken* token) {
  if (refused.contains(event)) return E_ACCESSDENIED;
  registrations.emplace_back(event);
  slot = ComRef<I>::share(handler);
  if (token != nullptr) token->value = 1;
  return S_OK;
}

void FakeWebView::finish_bridge_script(HRESULT result) {
  auto done = std::move(script_done_);
  if (done) (void)done->Invoke(result, SUCCEEDED(result) ? L"script-1" : nullptr);
}

std::optional<Response> FakeWebView::request(const std::wstring& uri) {
  auto args = ComRef<RequestArgs>::adopt(new RequestArgs(uri));
  if (on_request_) (void)on_request_->Invoke(this, args.get());
  return args->response();
}

bool FakeWebView::navigation(const std::wstring& uri) {
  auto args = ComRef<NavigationArgs>::adopt(new NavigationArgs(uri));
  if (on_navigation_) (void)on_navigation_->Invoke(this, args.get());
  if (!args->cancelled) source_ = uri;
  return !args->cancelled;
}

bool FakeWebView::new_window(const std::wstring& uri) {
  auto args = ComRef<NewWindowArgs>::adopt(new NewWindowArgs(uri));
  if (on_new_window_) (void)on_new_window_->Invoke(this, args.get());
  return args->handled && !args->window_given;
}

void FakeWebView::message(const std::wstring& source, const std::wstring& text, bool as_string) {
  auto args = ComRef<MessageArgs>::adopt(new MessageArgs(source, text, as_string));
  if (on_message_) (void)on_message_->Invoke(this, args.get());
}

std::optional<std::vector<std::wstring>> FakeWebView::context_menu(const std::vector<MenuEntry>& items,
                                                                  bool editable, bool selection) {
  if (settings->record.default_context_menus == false) return std::nullopt;
  auto args = ComRef<ContextMenuArgs>::adopt(new ContextMenuArgs(items, editable, selection));
  if (on_context_menu_) (void)on_context_menu_->Invoke(this, args.get());
  if (args->handled || args->items->items.empty()) return std::nullopt;
  std::vector<std::wstring> shown;
  for (const auto& item : args->items->items) {
    shown.push_back(item->entry().kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? L"-" : item->entry().name);
  }
  return shown;
}

void FakeWebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto args = ComRef<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
  if (on_process_failed_) (void)on_process_failed_->Invoke(this, args.get());
}

ComRef<ScriptDialogArgs> FakeWebView::script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message) {
  auto args = ComRef<ScriptDialogArgs>::adopt(new ScriptDialogArgs(kind, message));
  if (on_script_dialog_) (void)on_script_dialog_->Invoke(this, args.get());
  return args;
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
  *out = settings.get();
  settings->AddRef();
  return S_OK;
}
HRESULT FakeWebView::get_Source(LPWSTR* uri) { return give_text(source_, uri); }
HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  navigations.emplace_back(uri);
  source_ = uri;
  return S_OK;
}
HRESULT FakeWebView::Reload() {
  ++reloads;
  return S_OK;
}
HRESULT FakeWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(L"NavigationStarting", on_navigation_, handler, token);
}
HRESULT FakeWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(L"NewWindowRequested", on_new_window_, handler, token);
}
HRESULT FakeWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) {
  return keep(L"ProcessFailed", on_process_failed_, handler, token);
}
HRESULT FakeWebView::add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                             EventRegistrationToken* token) {
  return keep(L"ScriptDialogOpening", on_script_dialog_, handler, token);
}
HRESULT FakeWebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return keep(L"WebResourceRequested", on_request_, handler, token);
}
HRESULT FakeWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep(L"WebMessageReceived", on_message_, handler, token);
}
HRESULT FakeWebView::add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                              EventRegistrationToken* token) {
  return keep(L"ContextMenuRequested", on_context_menu_, handler, token);
}
HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (refused.contains(L"AddWebResourceRequestedFilter")) return E_ACCESSDENIED;
  filters.push_back(Filter{uri, context, std::nullopt});
  return S_OK;
}
HRESULT FakeWebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (refused.contains(L"AddWebResourceRequestedFilterWithRequestSourceKinds")) return E_ACCESSDENIED;
  filters.push_back(Filter{uri, context, kinds});
  return S_OK;
}
HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.emplace_back(script);
  script_done_ = ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
  return S_OK;
}
HRESULT FakeWebView::PostWebMessageAsJson(LPCWSTR json) {
  posted_json.emplace_back(json);
  return S_OK;
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** view) {
  *view = view_.get();
  view_->AddRef();
  return S_OK;
}

FakeEnvironment::FakeEnvironment(bool newer)
    : FakeEnvironment(ComRef<FakeWebView>::adopt(new FakeWebView(newer)), {}) {}

FakeEnvironment::FakeEnvironment(ComRef<FakeWebView> made_view, ComRef<FakeController> made_controller)
    : ComObject({&IID_ICoreWebView2Environment}),
      view(std::move(made_view)),
      controller(made_controller ? std::move(made_controller) : ComRef<FakeController>::adopt(new FakeController(view))) {}

void FakeEnvironment::finish_controller(HRESULT result) {
  auto done = std::move(controller_done_);
  if (done) (void)done->Invoke(result, SUCCEEDED(result) ? controller.get() : nullptr);
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(HWND,
                                                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  controller_done_ = ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
  return S_OK;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** response) {
  *response = nullptr;
  if (refuses_response && refuses_response(status, content != nullptr)) return E_OUTOFMEMORY;
  Response made;
  made.status = status;
  made.reason = reason != nullptr ? reason : L"";
  made.headers = headers != nullptr ? headers : L"";
  made.has_body = content != nullptr;
  if (content != nullptr) made.body = read_all(content);
  *response = new FakeResponse(std::move(made));
  return S_OK;
}

}  // namespace quellmar::fake
