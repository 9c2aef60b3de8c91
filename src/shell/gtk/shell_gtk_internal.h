// What the GTK shell's files share: the window's state, and the one call with
// which each concern (page files, command channel, window chrome, web view,
// network block) attaches itself to the window. Private to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/channel_protocol.h"
#include "shell/piece_ledger.h"
#include "shell/shell.h"
#include "shell/shell_front.h"

namespace quellmar {

inline constexpr const char* SCHEME = "quellmar";
inline constexpr std::string_view ORIGIN = "quellmar://localhost/";
inline constexpr const char* CHANNEL = "quellmar";

struct Shell::Impl final : ShellFront {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string policy;
  // What the page was sent in pieces; a new page holds nothing and says so.
  PieceLedger ledger;

  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool valid = false;
  } press;

  bool maximized = false;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool resize_notice_queued = false;
  bool loop_running = false;
  std::atomic<bool> exit_requested{false};
  std::optional<std::string> setup_failure;

  ~Impl() override {
    window_event_handler = nullptr;
    if (window != nullptr) {
      gtk_widget_destroy(window);
    }
    if (content != nullptr) {
      g_object_unref(content);
    }
    if (context != nullptr) {
      g_object_unref(context);
    }
  }

  [[nodiscard]] bool page_is_ours() const {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return uri != nullptr && std::string_view(uri).starts_with(ORIGIN);
  }

  // shell_gtk.cpp
  [[nodiscard]] bool window_exists() const override { return window != nullptr; }
  [[nodiscard]] std::expected<void, std::string> open_window() override;
  [[nodiscard]] std::expected<int, RunFailure> run_loop(ExitHandler on_exit) override;
  void end_loop() override;
  [[nodiscard]] bool hide() override;

  // channel_gtk.cpp
  void dispatch(ShellCall& call);

  // window_gtk.cpp
  void run_window_action(WindowAction action, ShellCall& call) override;
  void toggle_maximize();
  // Coalesces a burst of size changes into one notice for the page.
  void queue_resize_notice();
  [[nodiscard]] std::optional<GdkWindowEdge> edge_at(double px, double py) const;
};

// serve_gtk.cpp: serves the page's files from our scheme with the content
// security policy, in the web context `impl.context`.
void register_page_scheme(Shell::Impl& impl);

// channel_gtk.cpp: injects the bridge script into `impl.content` and opens the
// channel on which the page's calls arrive.
[[nodiscard]] std::expected<void, std::string> open_command_channel(Shell::Impl& impl);

// content_filter_gtk.cpp: the rules that keep the engine itself off the network,
// compiled into `store_folder`.
[[nodiscard]] std::expected<WebKitUserContentFilter*, std::string> compile_network_block(
    const std::string& store_folder);

// window_gtk.cpp: the frameless window's icon, edge resize, drag and state.
void set_window_icon(GtkWindow* window, const AssetTable& icons);
void connect_window_chrome(Shell::Impl& impl);

// view_gtk.cpp: what the web view may load and open.
void connect_view_behaviour(Shell::Impl& impl);

}  // namespace quellmar
