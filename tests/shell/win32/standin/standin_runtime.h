// A stand-in for the WebView2 runtime inside the real program, for tests under Wine, which has
// none. It is the glue suites' fakes with what a runtime adds: everything arrives later, from the
// window's message loop; the controller has a child window of its own in the program's window,
// dark in the colour it was given until a page is shown, following the bounds, shown only when
// made visible; the page is served through the program's own request handler. What the page
// would do comes from the test's command lines; what the stand-in saw goes to its log.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <set>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "fake_webview2.h"
#include "standin_journal.h"

namespace quellmar::standin {

class StandinWebView;
class StandinController;
class StandinEnvironment;

// One program, one runtime: everything here lives on the thread that made the environment.
struct Runtime {
  Runtime();
  std::wstring folder;
  Journal log;
  CommandFile commands;
  // A message-only window: runs the posted tasks and reads the command file on a timer.
  HWND pump = nullptr;
  std::deque<std::function<void()>> tasks;
  std::deque<std::string> waiting;  // command lines not yet run, in order
  // Registrations the web view refuses, from the test's lines before the start.
  std::set<std::wstring> refusals;
  bool refuse_responses = false;
  // A process failure the runtime reports as the view closes (with its window or by Close).
  std::optional<COREWEBVIEW2_PROCESS_FAILED_KIND> fail_as_closing;

  ComRef<StandinEnvironment> environment;
  ComRef<StandinWebView> web_view;
  ComRef<StandinController> controller;
  HWND parent = nullptr;
  HWND view_window = nullptr;
  HHOOK sent_hook = nullptr;
  HHOOK posted_hook = nullptr;

  COREWEBVIEW2_COLOR background{255, 255, 255, 255};  // a runtime's default: white
  bool hold_page = false;
  std::wstring held_uri;
  bool page_shown = false;
  std::string page_text;
  bool closed = false;       // the controller: closed by the program, or with its window
  int event_depth = 0;       // inside one of the program's event handlers
  int drag_presses = 0;

  static Runtime& get();
  void post(std::function<void()> task);
  void note(std::string_view text) { log.line(text); }
  // Runs the command lines that can run now, in order.
  void run_commands();
  // Logs a call the program made on a controller that is already closed; true when it was.
  bool after_close(std::string_view call);
  [[nodiscard]] std::string controller_state() const;
  // The page at `uri`, served through the program's handler once it may show.
  void load(const std::wstring& uri);
  void serve(const std::wstring& uri);
  void make_view_window(HWND parent_window);
  // The failure set to come as the view closes, once, while the view still listens.
  void report_closing_failure();
};

// Raising one of the program's event handlers: what the program does meanwhile is inside it.
struct InEvent {
  InEvent() { ++Runtime::get().event_depth; }
  ~InEvent() { --Runtime::get().event_depth; }
  InEvent(const InEvent&) = delete;
  InEvent& operator=(const InEvent&) = delete;
};

class StandinWebView final : public fake::FakeWebView {
 public:
  StandinWebView() : FakeWebView(/*newer=*/true) {}
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
};

class StandinController final : public fake::FakeController {
 public:
  explicit StandinController(StandinWebView* view) : FakeController(ComRef<fake::FakeWebView>::share(view)) {}
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
};

class StandinEnvironment final : public fake::FakeEnvironment {
 public:
  StandinEnvironment(StandinWebView* view, StandinController* controller)
      : FakeEnvironment(ComRef<fake::FakeWebView>::share(view), ComRef<fake::FakeController>::share(controller)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
};

// "L,T,R,B" and "WxH", the log's forms.
[[nodiscard]] std::string text_of(const RECT& rect);

}  // namespace quellmar::standin
