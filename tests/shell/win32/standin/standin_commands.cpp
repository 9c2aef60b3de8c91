// The test's command lines, run in order from the window's loop. A line runs once what it needs
// is there (the program's window, a shown page); the lines after it wait their turn.
//   hold-page                  the page is not shown until show-page (the dark first paint)
//   show-page
//   refuse NAME                the web view refuses to register NAME (WebMessageReceived, ...,
//                              AddWebResourceRequestedFilter), as the glue suites' fakes name them
//   refuse-responses           from now on no response to a request of the page can be made
//   fail-as-closing KIND       the process failure KIND is reported as the view closes
//   message JSON               the page posts JSON as its bridge does (chrome.webview.postMessage)
//   alert|confirm|prompt TEXT  the page opens a dialog; the log says how it was answered
//   process-failed KIND        browser-exited, render-exited, render-unresponsive, gpu-exited, ...
//   context-menu PLACE ITEMS   a right-click on plain|editable|selection|editable+selection with
//                              the default items a,b,c ("-" a separator); the log says what shows
//   close-window               WM_CLOSE, as the taskbar's Close does
//   end-session [browser-exits] [refused]
//                              a sign-out: WM_QUERYENDSESSION (the browser process going meanwhile),
//                              then WM_ENDSESSION, and the process ends; refused: another program
//                              said no, the session goes on
//   report                     the window's and the view's place and state
//   hit-test X Y               WM_NCHITTEST at a point of the screen
//   move-window X Y            the window's top-left corner to a point of the screen
//   resize-window W H          the window's size, as a drag of its edges would leave it
//   dpi-changed DPI            WM_DPICHANGED with the window's size scaled to DPI as the suggestion
//   terminate                  the process ends at once (a test that failed cleans up after itself)
#include <algorithm>
#include <sstream>
#include <string>
#include <utility>

#include "platform/windows_text.h"
#include "standin_runtime.h"

namespace quellmar::standin {

namespace {

enum class Needs { nothing, window, page };

struct Kind {
  const char* name;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

constexpr Kind PROCESS_KINDS[] = {
    {"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {"render-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {"frame-render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {"utility-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
    {"sandbox-helper-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
    {"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
    {"unknown-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
};

Needs needs(const std::string& verb) {
  if (verb == "hold-page" || verb == "show-page" || verb == "refuse" || verb == "refuse-responses" ||
      verb == "fail-as-closing" ||
      verb == "terminate") {
    return Needs::nothing;
  }
  if (verb == "message" || verb == "alert" || verb == "confirm" || verb == "prompt" || verb == "process-failed" ||
      verb == "context-menu") {
    return Needs::page;
  }
  return Needs::window;
}

std::string joined(const std::vector<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) text += (text.empty() ? "" : ",") + narrow(name);
  return text.empty() ? "-" : text;
}

std::vector<std::wstring> split_items(const std::string& list) {
  std::vector<std::wstring> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(widen(item));
  }
  return items;
}

std::wstring page_source(Runtime& runtime) {
  LPWSTR source = nullptr;
  runtime.web_view->get_Source(&source);
  return take_co_text(source);
}

void script_dialog(Runtime& runtime, const std::string& verb, const std::string& text) {
  const auto kind = verb == "alert"     ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT
                    : verb == "confirm" ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM
                                        : COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
  ComRef<fake::ScriptDialogArgs> args;
  {
    InEvent inside;
    args = runtime.web_view->script_dialog(kind, widen(text));
  }
  auto answered = [verb, raw = args.get()] {
    Runtime::get().note("dialog " + verb + " accepted=" + (raw->accepted ? "1" : "0"));
  };
  if (!args->deferred || args->deferral->completed) {
    answered();
  } else {
    // Answered later, from the program's loop; until then the page waits, as a page's script does.
    args->deferral->on_complete = [answered, keep = args] { answered(); };
    runtime.note("dialog " + verb + " waiting");
  }
}

void context_menu(Runtime& runtime, const std::string& place, const std::string& list) {
  std::vector<fake::MenuEntry> items;
  for (std::wstring& name : split_items(list)) {
    items.push_back(name == L"-" ? fake::MenuEntry{L"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR}
                                 : fake::MenuEntry{std::move(name)});
  }
  std::optional<std::vector<std::wstring>> shown;
  {
    InEvent inside;
    shown = runtime.web_view->context_menu(items, place.find("editable") != std::string::npos,
                                           place.find("selection") != std::string::npos);
  }
  const auto& made = runtime.web_view->registrations;
  const bool listened = std::find(made.begin(), made.end(), L"ContextMenuRequested") != made.end();
  runtime.note(std::string("context-menu ") + (listened ? "handled" : "no-handler") +
               " shown=" + (shown ? joined(*shown) : std::string("none")));
}

void end_session(Runtime& runtime, bool browser_exits, bool refused) {
  const LRESULT agreed = SendMessageW(runtime.parent, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  runtime.note("query-end-session answer=" + std::to_string(agreed));
  if (browser_exits && runtime.web_view && !runtime.closed) {
    // The runtime ends its browser processes as the session ends.
    InEvent inside;
    runtime.web_view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  }
  const bool ends = agreed != 0 && !refused;
  SendMessageW(runtime.parent, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF);
  runtime.note(std::string("end-session ends=") + (ends ? "1" : "0") +
               " returned window=" + (IsWindow(runtime.parent) ? "there" : "gone"));
  if (ends) {
    // Windows may end the process at any moment now; here it does at once.
    runtime.note("process-ended-by-session");
    TerminateProcess(GetCurrentProcess(), 0);
  }
}

void report(Runtime& runtime) {
  RECT window{}, client{}, view{};
  GetWindowRect(runtime.parent, &window);
  GetClientRect(runtime.parent, &client);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(runtime.parent, MONITOR_DEFAULTTONEAREST), &monitor);
  runtime.note("window rect=" + text_of(window) + " size=" + std::to_string(window.right - window.left) + "x" +
               std::to_string(window.bottom - window.top) + " client=" + std::to_string(client.right) + "x" +
               std::to_string(client.bottom) + " dpi=" + std::to_string(GetDpiForWindow(runtime.parent)) +
               " visible=" + (IsWindowVisible(runtime.parent) ? "1" : "0") +
               " maximized=" + (IsZoomed(runtime.parent) ? "1" : "0") + " monitor=" + text_of(monitor.rcMonitor) +
               " work=" + text_of(monitor.rcWork));
  if (runtime.view_window == nullptr) {
    runtime.note("view none");
    return;
  }
  GetWindowRect(runtime.view_window, &view);
  MapWindowPoints(nullptr, runtime.parent, reinterpret_cast<POINT*>(&view), 2);
  runtime.note("view rect=" + text_of(view) + " visible=" + (IsWindowVisible(runtime.view_window) ? "1" : "0") +
               " page=" + (runtime.page_shown ? "shown" : "none"));
}

void dpi_changed(Runtime& runtime, int dpi) {
  RECT now{};
  GetWindowRect(runtime.parent, &now);
  const int old_dpi = static_cast<int>(GetDpiForWindow(runtime.parent));
  RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, old_dpi),
                 now.top + MulDiv(now.bottom - now.top, dpi, old_dpi)};
  runtime.note("dpi-changed " + std::to_string(dpi) + " suggested=" + text_of(suggested));
  SendMessageW(runtime.parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// One line; false when what it needs is not there yet.
bool run(Runtime& runtime, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in >> std::ws, rest);
  const Needs need = needs(verb);
  if (need == Needs::window && runtime.parent == nullptr) return false;
  if (need == Needs::page && !(runtime.page_shown && runtime.web_view && !runtime.closed)) return false;
  runtime.note("run " + line);

  if (verb == "hold-page") {
    runtime.hold_page = true;
  } else if (verb == "show-page") {
    runtime.hold_page = false;
    if (!runtime.held_uri.empty() && !runtime.closed) runtime.serve(std::exchange(runtime.held_uri, {}));
  } else if (verb == "refuse") {
    runtime.refusals.insert(widen(rest));
  } else if (verb == "refuse-responses") {
    runtime.refuse_responses = true;
    if (runtime.environment) runtime.environment->refuses_response = [](int, bool) { return true; };
  } else if (verb == "fail-as-closing") {
    for (const Kind& kind : PROCESS_KINDS) {
      if (rest == kind.name) runtime.fail_as_closing = kind.kind;
    }
  } else if (verb == "message") {
    InEvent inside;
    runtime.web_view->message(page_source(runtime), widen(rest));
  } else if (verb == "alert" || verb == "confirm" || verb == "prompt") {
    script_dialog(runtime, verb, rest);
  } else if (verb == "process-failed") {
    for (const Kind& kind : PROCESS_KINDS) {
      if (rest == kind.name) {
        InEvent inside;
        runtime.web_view->process_failed(kind.kind);
      }
    }
  } else if (verb == "context-menu") {
    std::istringstream words(rest);
    std::string place, items;
    words >> place >> items;
    context_menu(runtime, place, items);
  } else if (verb == "close-window") {
    PostMessageW(runtime.parent, WM_CLOSE, 0, 0);
  } else if (verb == "end-session") {
    end_session(runtime, rest.find("browser-exits") != std::string::npos, rest.find("refused") != std::string::npos);
  } else if (verb == "report") {
    report(runtime);
  } else if (verb == "hit-test") {
    std::istringstream words(rest);
    int x = 0, y = 0;
    words >> x >> y;
    const LRESULT hit = SendMessageW(runtime.parent, WM_NCHITTEST, 0,
                                     MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))));
    runtime.note("hit-test " + std::to_string(x) + " " + std::to_string(y) + " = " + std::to_string(hit));
  } else if (verb == "move-window") {
    std::istringstream words(rest);
    int x = 0, y = 0;
    words >> x >> y;
    SetWindowPos(runtime.parent, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (verb == "terminate") {
    runtime.note("terminated");
    TerminateProcess(GetCurrentProcess(), 3);
  } else if (verb == "resize-window") {
    std::istringstream words(rest);
    int width = 0, height = 0;
    words >> width >> height;
    SetWindowPos(runtime.parent, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (verb == "dpi-changed") {
    dpi_changed(runtime, std::stoi(rest));
  } else {
    runtime.note("unknown-command " + verb);
  }
  runtime.note("done " + verb);
  return true;
}

}  // namespace

void Runtime::run_commands() {
  for (std::string& line : commands.new_lines()) waiting.push_back(std::move(line));
  // A line may run a loop of the program's (a box) that comes back here: each is taken before it runs.
  while (!waiting.empty()) {
    std::string line = std::move(waiting.front());
    waiting.pop_front();
    if (!run(*this, line)) {
      waiting.push_front(std::move(line));
      return;
    }
  }
}

}  // namespace quellmar::standin
