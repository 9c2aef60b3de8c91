#include "standin_runtime.h"

#include <string>

#include "platform/windows_text.h"

namespace quellmar::standin {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"QuellmarStandinView";
constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr UINT_PTR COMMAND_TIMER = 1;
// The page's title bar, where a press starts moving the window (the page's drag region).
constexpr int DRAG_REGION_HEIGHT = 40;
// What a shown page looks like: nothing like the dark canvas, so a screenshot tells them apart.
constexpr COLORREF PAGE_COLOUR = RGB(0xf4, 0xf4, 0xf0);

std::string hex(HRESULT value) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

std::string bool_text(const std::optional<bool>& value) { return value ? (*value ? "1" : "0") : "unset"; }

// The path of a URI at any origin, without query or fragment.
std::string path_of(const std::wstring& uri) {
  std::string text = narrow(uri);
  const std::size_t scheme = text.find("://");
  const std::size_t slash = scheme == std::string::npos ? std::string::npos : text.find('/', scheme + 3);
  text = slash == std::string::npos ? "/" : text.substr(slash);
  return text.substr(0, text.find_first_of("?#"));
}

// The files a page refers to by absolute path (src="/..." and href="/..."), as a browser asks them.
std::vector<std::string> references(const std::string& html) {
  std::vector<std::string> found;
  for (const char* attribute : {"src=\"/", "href=\"/"}) {
    for (std::size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      const std::size_t start = at + std::string_view(attribute).size() - 1;
      const std::size_t end = html.find('"', start);
      if (end != std::string::npos) found.push_back(html.substr(start, end - start));
    }
  }
  return found;
}

// What the program's window is sent and posted, seen from inside its thread.
LRESULT CALLBACK sent_hook(int code, WPARAM wparam, LPARAM lparam) {
  Runtime& runtime = Runtime::get();
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && sent->hwnd == runtime.parent && runtime.parent != nullptr && sent->message == WM_DESTROY) {
    runtime.report_closing_failure();
    runtime.note("window-destroyed in-event=" + std::to_string(runtime.event_depth) +
                 " controller=" + runtime.controller_state());
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK posted_hook(int code, WPARAM wparam, LPARAM lparam) {
  Runtime& runtime = Runtime::get();
  const auto* posted = reinterpret_cast<const MSG*>(lparam);
  if (code == HC_ACTION && wparam == PM_REMOVE && posted->hwnd == runtime.parent && runtime.parent != nullptr &&
      posted->message == WM_NCLBUTTONDOWN) {
    const HWND capture = GetCapture();
    runtime.note("window-move-asked hit=" + std::to_string(posted->wParam) + " capture=" +
                 (capture == nullptr ? "none" : capture == runtime.view_window ? "view" : "other"));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void paint_view(HWND window) {
  Runtime& runtime = Runtime::get();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT area{};
  GetClientRect(window, &area);
  const COREWEBVIEW2_COLOR c = runtime.background;
  HBRUSH brush = CreateSolidBrush(runtime.page_shown ? PAGE_COLOUR : RGB(c.R, c.G, c.B));
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  if (runtime.page_shown) {
    const std::wstring text = widen(runtime.page_text);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(window, &paint);
}

// A press on the page: the view takes the pointer as a browser does; on the title bar the page
// asks the shell to move the window, as the page's bridge does.
void press(HWND window, LPARAM lparam) {
  Runtime& runtime = Runtime::get();
  SetCapture(window);
  const int x = static_cast<short>(LOWORD(lparam));
  const int y = static_cast<short>(HIWORD(lparam));
  const bool on_title = y < MulDiv(DRAG_REGION_HEIGHT, static_cast<int>(GetDpiForWindow(window)), 96);
  runtime.note("press " + std::to_string(x) + " " + std::to_string(y) + (on_title ? " title-bar" : " page"));
  if (!on_title || !runtime.page_shown || !runtime.web_view) return;
  const std::wstring call = L"{\"id\":\"standin-drag:" + std::to_wstring(++runtime.drag_presses) +
                            L"\",\"command\":\"plugin:window|start_dragging\",\"args\":{\"label\":\"main\"}}";
  InEvent inside;
  LPWSTR source = nullptr;
  runtime.web_view->get_Source(&source);
  runtime.web_view->message(take_co_text(source), call);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Runtime& runtime = Runtime::get();
  switch (message) {
    case RUN_TASKS:
      while (!runtime.tasks.empty()) {
        auto task = std::move(runtime.tasks.front());
        runtime.tasks.pop_front();
        task();
      }
      return 0;
    case WM_TIMER:
      if (wparam == COMMAND_TIMER) runtime.run_commands();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT paints all of it
    case WM_PAINT:
      paint_view(window);
      return 0;
    case WM_LBUTTONDOWN:
      press(window, lparam);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      runtime.note("view-capture-lost");
      return 0;
    case WM_DESTROY:
      if (window == runtime.view_window) {
        runtime.view_window = nullptr;
        if (!runtime.closed) {
          // The runtime closes a controller whose window goes.
          runtime.closed = true;
          runtime.note("controller-closed-with-window");
        }
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

std::string text_of(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

Runtime::Runtime()
    : folder(own_folder()), log(folder + L"standin-log.txt"), commands(folder + L"standin-commands.txt") {
  // One class serves the view and, as a message-only window, the pump.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&window_class);
}

Runtime& Runtime::get() {
  // Made on the first call, on the program's window thread, and never destroyed: the program ends
  // with it. The pump comes after, since its window's messages come here already while it is made.
  static Runtime* runtime = nullptr;
  if (runtime == nullptr) {
    runtime = new Runtime();
    runtime->pump = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    SetTimer(runtime->pump, COMMAND_TIMER, 50, nullptr);
  }
  return *runtime;
}

void Runtime::post(std::function<void()> task) {
  tasks.push_back(std::move(task));
  PostMessageW(pump, RUN_TASKS, 0, 0);
}

bool Runtime::after_close(std::string_view call) {
  if (!closed) return false;
  note("call-after-close " + std::string(call));
  return true;
}

std::string Runtime::controller_state() const { return closed ? "closed" : controller ? "open" : "none"; }

void Runtime::make_view_window(HWND parent_window) {
  parent = parent_window;
  const DWORD thread = GetCurrentThreadId();
  sent_hook = SetWindowsHookExW(WH_CALLWNDPROC, standin::sent_hook, nullptr, thread);
  posted_hook = SetWindowsHookExW(WH_GETMESSAGE, standin::posted_hook, nullptr, thread);
  view_window = CreateWindowExW(0, WINDOW_CLASS, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent_window, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  wchar_t class_name[64] = {};
  GetClassNameW(parent_window, class_name, 64);
  note("controller-asked window-class=" + narrow(class_name) + " view-window=" + (view_window ? "made" : "failed"));
}

void Runtime::report_closing_failure() {
  if (!fail_as_closing || closed || !web_view) return;
  const auto kind = *std::exchange(fail_as_closing, std::nullopt);
  note("process-failed-as-closing kind=" + std::to_string(kind));
  InEvent inside;
  web_view->process_failed(kind);
}

void Runtime::load(const std::wstring& uri) {
  InEvent inside;
  if (!web_view->navigation(uri)) {
    note("navigation-cancelled " + narrow(uri));
    return;
  }
  if (hold_page) {
    held_uri = uri;
    note("page-held " + narrow(uri));
    return;
  }
  serve(uri);
}

void Runtime::serve(const std::wstring& uri) {
  const fake::SettingsRecord& s = web_view->settings->record;
  note("settings zoom-control=" + bool_text(s.zoom_control) + " status-bar=" + bool_text(s.status_bar) +
       " dev-tools=" + bool_text(s.dev_tools) + " web-messages=" + bool_text(s.web_messages) +
       " default-script-dialogs=" + bool_text(s.default_script_dialogs) +
       " browser-accelerator-keys=" + bool_text(s.browser_accelerator_keys) +
       " default-context-menus=" + bool_text(s.default_context_menus));
  std::string registered = "registered";
  for (const std::wstring& name : web_view->registrations) registered += " " + narrow(name);
  note(registered);
  for (const fake::Filter& filter : web_view->filters) {
    note("filter " + narrow(filter.uri) + " context=" + std::to_string(filter.context) +
         " source-kinds=" + (filter.kinds ? std::to_string(*filter.kinds) : std::string("unset")));
  }
  // As a browser asks: the page first, then what it refers to.
  std::vector<std::wstring> wanted{uri};
  std::string shown;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    std::optional<fake::Response> response;
    {
      InEvent inside;
      response = web_view->request(wanted[i]);
    }
    const std::string path = path_of(wanted[i]);
    if (!response) {
      note("served " + path + " status=none");
      continue;
    }
    const auto type = response->header(L"Content-Type");
    const auto policy = response->header(L"Content-Security-Policy");
    note("served " + path + " status=" + std::to_string(response->status) + " type=" + (type ? narrow(*type) : "none") +
         " bytes=" + std::to_string(response->body.size()) + " policy=" + (policy ? "yes" : "no"));
    if (i == 0) {
      shown = "Stand-in page: " + path + " " + std::to_string(response->status);
      if (response->status != 200) break;
      const std::wstring origin = uri.substr(0, uri.find(L'/', uri.find(L"://") + 3));
      for (const std::string& reference : references(response->body)) wanted.push_back(origin + widen(reference));
    }
  }
  page_shown = true;
  page_text = shown;
  if (view_window != nullptr) InvalidateRect(view_window, nullptr, TRUE);
  note("page-shown");
}

HRESULT StandinWebView::Navigate(LPCWSTR uri) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("Navigate")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  FakeWebView::Navigate(uri);
  runtime.note("navigate " + narrow(uri));
  runtime.page_shown = false;
  runtime.post([target = std::wstring(uri)] {
    Runtime& later = Runtime::get();
    if (!later.closed) later.load(target);
  });
  return S_OK;
}

HRESULT StandinWebView::PostWebMessageAsJson(LPCWSTR json) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("PostWebMessageAsJson")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  FakeWebView::PostWebMessageAsJson(json);
  runtime.note("posted " + narrow(json));
  return S_OK;
}

HRESULT StandinWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  Runtime& runtime = Runtime::get();
  const HRESULT result = FakeWebView::AddScriptToExecuteOnDocumentCreated(script, done);
  runtime.note("script-added chars=" + std::to_string(script == nullptr ? 0 : lstrlenW(script)) +
               " result=" + hex(result));
  if (SUCCEEDED(result)) {
    runtime.post([] {
      Runtime& later = Runtime::get();
      InEvent inside;
      later.web_view->finish_bridge_script(S_OK);
    });
  }
  return result;
}

HRESULT StandinController::put_Bounds(RECT value) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("put_Bounds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  FakeController::put_Bounds(value);
  if (runtime.view_window != nullptr) {
    MoveWindow(runtime.view_window, value.left, value.top, value.right - value.left, value.bottom - value.top, TRUE);
  }
  runtime.note("bounds " + text_of(value));
  return S_OK;
}

HRESULT StandinController::put_IsVisible(BOOL value) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("put_IsVisible")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  FakeController::put_IsVisible(value);
  if (runtime.view_window != nullptr) ShowWindow(runtime.view_window, value ? SW_SHOWNA : SW_HIDE);
  runtime.note(std::string("visible ") + (value ? "1" : "0"));
  return S_OK;
}

HRESULT StandinController::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("put_DefaultBackgroundColor")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The runtime takes only opaque or fully transparent colours.
  if (value.A != 0 && value.A != 255) return E_INVALIDARG;
  FakeController::put_DefaultBackgroundColor(value);
  runtime.background = value;
  if (runtime.view_window != nullptr) InvalidateRect(runtime.view_window, nullptr, TRUE);
  runtime.note("background " + std::to_string(value.A) + "," + std::to_string(value.R) + "," + std::to_string(value.G) +
               "," + std::to_string(value.B));
  return S_OK;
}

HRESULT StandinController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("MoveFocus")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  FakeController::MoveFocus(reason);
  if (runtime.view_window != nullptr) SetFocus(runtime.view_window);
  return S_OK;
}

HRESULT StandinController::NotifyParentWindowPositionChanged() {
  Runtime& runtime = Runtime::get();
  if (runtime.after_close("NotifyParentWindowPositionChanged")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return FakeController::NotifyParentWindowPositionChanged();
}

HRESULT StandinController::Close() {
  Runtime& runtime = Runtime::get();
  const bool window_there = runtime.parent != nullptr && IsWindow(runtime.parent);
  runtime.note(std::string("controller-close window=") + (window_there ? "there" : "gone") +
               " in-event=" + std::to_string(runtime.event_depth) + " was=" + runtime.controller_state());
  if (runtime.closed) return S_OK;
  runtime.report_closing_failure();
  FakeController::Close();
  runtime.closed = true;
  if (runtime.view_window != nullptr) DestroyWindow(runtime.view_window);
  return S_OK;
}

HRESULT StandinEnvironment::CreateCoreWebView2Controller(HWND parent,
                                                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  Runtime& runtime = Runtime::get();
  const HRESULT asked = FakeEnvironment::CreateCoreWebView2Controller(parent, done);
  runtime.make_view_window(parent);
  runtime.post([] {
    Runtime& later = Runtime::get();
    InEvent inside;
    later.environment->finish_controller(S_OK);
  });
  return asked;
}

}  // namespace quellmar::standin
