// The shell on Win32 and WebView2: the frameless window with the web view in its content area,
// the page's window actions, the close request before the window goes, and the message loop.
#include <objbase.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/os.h"
#include "core/path_text.h"
#include "platform/windows_text.h"
#include "shell/channel_protocol.h"
#include "shell/sha256.h"
#include "shell/win32/shell_win32_internal.h"
#include "shell/window_actions.h"

namespace quellmar {

Shell::Impl::~Impl() {
  window_event_handler = nullptr;
  host.reset();  // the web view before the window it sits in
  window.reset();
  if (tasks) {
    tasks->close();
  }
  if (com_ready) {
    CoUninitialize();
  }
}

FrameWindowEvents Shell::Impl::window_events() {
  FrameWindowEvents events;
  events.resized = [this](RECT content, SIZE) {
    if (host) {
      host->set_bounds(content);
    }
    notify(WindowEvent::resized);
    queue_resize_notice();
  };
  events.moved = [this] {
    if (host) {
      host->parent_moved();
    }
    notify(WindowEvent::moved);
  };
  events.activated = [this] {
    if (host) {
      host->focus();  // the keyboard belongs to the page whenever the window is active
    }
    notify(WindowEvent::focus_changed);
  };
  events.close_requested = [this] {
    close_began = true;
    notify(WindowEvent::close_requested);
    if (host) {
      host->close();  // while its parent is there: the window goes right after this
    }
  };
  events.destroyed = [this] {
    tasks->close();
    notify(WindowEvent::destroyed);
    if (loop_running) {
      PostQuitMessage(exit_code.load());  // it was the only window
    }
  };
  events.session = [this](SessionEnd step) { session(step); };
  return events;
}

WebViewHost::Events Shell::Impl::host_events() {
  WebViewHost::Events events;
  events.call = [this](ShellCall& call) {
    page_started = true;
    route_call(call, [this](ShellCall& shell_call) { window_call(shell_call); }, command_handler);
  };
  events.failed = [this](std::string text) { web_view_failed(std::move(text)); };
  return events;
}

void Shell::Impl::run_window_action(WindowAction action, ShellCall& call) {
  switch (action) {
    case WindowAction::minimize:
      window->minimize();
      call.reply(true, "null");
      return;
    case WindowAction::toggle_maximize:
      window->toggle_maximize();
      call.reply(true, "null");
      return;
    case WindowAction::is_maximized:
      call.reply(true, window->is_maximized() ? "true" : "false");
      return;
    case WindowAction::close:
      call.reply(true, "null");
      close_later();
      return;
    case WindowAction::start_dragging:
      if (!window->start_drag()) {
        call.reply(false, json_string(NO_PRESS_TO_DRAG));
        return;
      }
      call.reply(true, "null");
      return;
  }
}

void Shell::Impl::queue_resize_notice() {
  if (resize_notice_queued) {
    return;
  }
  resize_notice_queued = true;
  tasks->post([this] {
    resize_notice_queued = false;
    if (!host || !window_exists()) {
      return;
    }
    const SIZE client = window->client_size();
    host->notify_page("window-resized", nlohmann::json{{"width", client.cx}, {"height", client.cy}}.dump());
  });
}

void Shell::Impl::web_view_failed(std::string text) {
  if (failure || close_began || !window_exists()) {
    return;  // the first failure says why; once the window is going, nothing is left to end
  }
  if (session_end_asked) {
    if (!failure_while_asked) failure_while_asked = std::move(text);
    return;
  }
  failure = RunFailure{page_started ? RunFailureKind::window_lost : RunFailureKind::not_started, std::move(text)};
  close_later();
}

void Shell::Impl::session(SessionEnd step) {
  switch (step) {
    case SessionEnd::asked:
      session_end_asked = true;
      return;
    case SessionEnd::continues:
      session_end_asked = false;
      if (auto held = std::exchange(failure_while_asked, std::nullopt)) web_view_failed(std::move(*held));
      return;
    case SessionEnd::ends:
      // The window has closed as on a close request; the process may go once this returns, so the
      // exit event runs now, and nothing is reported to a person who is signing out.
      failure.reset();
      failure_while_asked.reset();
      run_exit_handler();
      return;
  }
}

void Shell::Impl::run_exit_handler() {
  if (exit_handler_ran || !exit_handler) return;
  exit_handler_ran = true;
  exit_handler(*owner);
}

void Shell::Impl::close_later() {
  tasks->post([this] {
    if (window_exists()) {
      window->close();
    }
  });
}

std::unique_ptr<ShellFront> make_shell_backend() { return std::make_unique<Shell::Impl>(); }

std::expected<void, std::string> Shell::Impl::open_window() {
  Impl& impl = *this;
  // The web view's objects live in a single-threaded apartment on the window's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) {
    return std::unexpected("The window's thread cannot host the web view: " + system_text(com));
  }
  impl.com_ready = true;
  const WindowSettings& ws = impl.settings.window;

  if (auto made = os::create_directories(impl.settings.profile_folder); !made) {
    return std::unexpected("The web view's profile folder " + quoted_path(impl.settings.profile_folder) +
                           " cannot be created: " + made.error());
  }
  auto tasks = UiTaskQueue::create();
  if (!tasks) {
    return std::unexpected(tasks.error());
  }
  impl.tasks = std::move(*tasks);

  FrameWindowSettings frame{ws.title, ws.width, ws.height, ws.min_width, ws.min_height, ws.background_rgb};
  auto window = FrameWindow::create(std::move(frame), impl.window_events());
  if (!window) {
    return std::unexpected(window.error());
  }
  impl.window = std::move(*window);

  WebViewHostSettings view;
  view.user_data_folder = impl.settings.profile_folder.wstring();
  view.page_files = impl.settings.page_files;
  view.page = ws.page;
  view.bridge_script = std::string(NO_PEER_CONNECTIONS_SCRIPT) + std::string(bridge_script());
  view.policy = content_security_policy(base64_sha256(view.bridge_script), WEBVIEW2_POLICY_ORIGIN);
  view.background_rgb = ws.background_rgb;
  view.post_to_ui = [tasks = impl.tasks](std::function<void()> task) { tasks->post(std::move(task)); };
  impl.host = std::make_unique<WebViewHost>(impl.window->handle(), std::move(view), impl.host_events());
  impl.host->set_bounds(impl.window->content_rect());
  if (auto started = impl.host->start(); !started) {
    // Nothing was shown: the window goes without a close request, as if it had never been.
    impl.host.reset();
    impl.window.reset();
    return std::unexpected(started.error());
  }
  impl.window->show();
  return {};
}

std::expected<int, RunFailure> Shell::Impl::run_loop(ExitHandler on_exit) {
  Impl& impl = *this;
  // The loop is ready once the thread has its queue and the window: what the setup step posts or
  // asks (an exit) waits there for the loop below.
  impl.loop_running = true;
  impl.exit_handler = std::move(on_exit);
  if (auto outcome = impl.run_setup_step(); !outcome) {
    impl.loop_running = false;
    return std::unexpected(RunFailure{RunFailureKind::not_started, outcome.error()});
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  impl.loop_running = false;
  impl.run_exit_handler();
  impl.host.reset();
  impl.window.reset();
  impl.tasks->close();
  if (impl.failure) {
    return std::unexpected(*impl.failure);
  }
  return impl.exit_code.load();
}

void Shell::Impl::end_loop() {
  if (tasks == nullptr) {
    return;  // nothing was built: there is no loop to end
  }
  tasks->post([this] {
    if (loop_running) {
      PostQuitMessage(exit_code.load());
    }
  });
}

bool Shell::Impl::hide() { return window->hide(); }

}  // namespace quellmar
