// The window chrome: a frameless window that the page moves, resizes from its
// edges, minimizes, maximizes and closes; its icon; and the notices of its size
// and state that go to the application and the page.
#include <string>

#include "shell/assets.h"
#include "shell/frame_edges.h"
#include "shell/gtk/shell_gtk_internal.h"
#include "shell/window_actions.h"

namespace quellmar {

namespace {

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  if (auto edge = impl->edge_at(event->x, event->y)) {
    impl->press.valid = false;
    gtk_window_begin_resize_drag(GTK_WINDOW(impl->window), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  impl->press = {event->button, event->x_root, event->y_root, event->time, true};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) {
    static_cast<Shell::Impl*>(data)->press.valid = false;
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || (event->state & GDK_BUTTON1_MASK) != 0) {
    return FALSE;
  }
  auto edge = impl->edge_at(event->x, event->y);
  if (!edge) {
    return FALSE;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), cursor_name(*edge));
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor != nullptr) {
    g_object_unref(cursor);
  }
  return TRUE;  // the page would put its own cursor back at once
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell::Impl*>(data)->notify(WindowEvent::close_requested);
  return FALSE;  // the close always goes on
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->notify(WindowEvent::destroyed);
  if (impl->loop_running) {
    gtk_main_quit();  // it was the only window
  }
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (event->width != impl->width || event->height != impl->height) {
    impl->width = event->width;
    impl->height = event->height;
    impl->notify(WindowEvent::resized);
    impl->queue_resize_notice();
  }
  if (event->x != impl->x || event->y != impl->y) {
    impl->x = event->x;
    impl->y = event->y;
    impl->notify(WindowEvent::moved);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != impl->maximized) {
    impl->maximized = maximized;
    impl->queue_resize_notice();
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<Shell::Impl*>(data)->notify(WindowEvent::focus_changed);
  return FALSE;
}

}  // namespace

void Shell::Impl::run_window_action(WindowAction action, ShellCall& call) {
  GtkWindow* gtk_window = GTK_WINDOW(window);
  switch (action) {
    case WindowAction::minimize:
      gtk_window_iconify(gtk_window);
      call.reply(true, "null");
      return;
    case WindowAction::toggle_maximize:
      toggle_maximize();
      call.reply(true, "null");
      return;
    case WindowAction::is_maximized:
      call.reply(true, maximized ? "true" : "false");
      return;
    case WindowAction::close:
      call.reply(true, "null");
      gtk_window_close(gtk_window);  // goes through delete-event like the window manager's close
      return;
    case WindowAction::start_dragging:
      if (!press.valid) {
        call.reply(false, json_string(NO_PRESS_TO_DRAG));
        return;
      }
      press.valid = false;  // the release may never reach us once the move starts
      gtk_window_begin_move_drag(gtk_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                 static_cast<gint>(press.y_root), press.time);
      call.reply(true, "null");
      return;
  }
}

void Shell::Impl::toggle_maximize() {
  if (maximized) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
}

void Shell::Impl::queue_resize_notice() {
  if (resize_notice_queued) {
    return;
  }
  resize_notice_queued = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->resize_notice_queued = false;
        if (self->view == nullptr || !self->page_is_ours()) {
          return G_SOURCE_REMOVE;
        }
        int scale = gtk_widget_get_scale_factor(self->window);
        std::string script = "window.dispatchEvent(new CustomEvent('quellmar:window-resized',{detail:{width:" +
                             std::to_string(self->width * scale) + ",height:" + std::to_string(self->height * scale) +
                             "}}));";
        webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return G_SOURCE_REMOVE;
      },
      this);
}

std::optional<GdkWindowEdge> Shell::Impl::edge_at(double px, double py) const {
  if (maximized) {
    return std::nullopt;
  }
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    return std::nullopt;
  }
  const auto edge = frame_edge_at(gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window), px,
                                  py, RESIZE_BORDER, RESIZE_CORNER);
  if (!edge) {
    return std::nullopt;
  }
  switch (*edge) {
    case FrameEdge::top_left: return GDK_WINDOW_EDGE_NORTH_WEST;
    case FrameEdge::top_right: return GDK_WINDOW_EDGE_NORTH_EAST;
    case FrameEdge::bottom_left: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case FrameEdge::bottom_right: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case FrameEdge::top: return GDK_WINDOW_EDGE_NORTH;
    case FrameEdge::bottom: return GDK_WINDOW_EDGE_SOUTH;
    case FrameEdge::left: return GDK_WINDOW_EDGE_WEST;
    case FrameEdge::right: return GDK_WINDOW_EDGE_EAST;
  }
  return std::nullopt;
}

void set_window_icon(GtkWindow* window, const AssetTable& icons) {
  const EmbeddedAsset* png = nullptr;
  for (const EmbeddedAsset& asset : icons.files) {
    if (asset.path == "/icon.png") {
      png = &asset;
    }
  }
  if (png == nullptr) {
    return;
  }
  auto bytes = decompress_asset(*png);
  if (!bytes) {
    return;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) {
    return;
  }
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(window, pixbuf);
    }
  }
  g_object_unref(loader);
}


void connect_window_chrome(Shell::Impl& impl) {
  GtkWidget* view_widget = GTK_WIDGET(impl.view);
  gtk_widget_add_events(view_widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(view_widget, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(view_widget, "button-release-event", G_CALLBACK(on_button_release), &impl);
  g_signal_connect(view_widget, "motion-notify-event", G_CALLBACK(on_motion), &impl);
  g_signal_connect(impl.window, "delete-event", G_CALLBACK(on_delete), &impl);
  g_signal_connect(impl.window, "destroy", G_CALLBACK(on_destroy), &impl);
  g_signal_connect(impl.window, "configure-event", G_CALLBACK(on_configure), &impl);
  g_signal_connect(impl.window, "window-state-event", G_CALLBACK(on_window_state), &impl);
  g_signal_connect(impl.window, "focus-in-event", G_CALLBACK(on_focus), &impl);
  g_signal_connect(impl.window, "focus-out-event", G_CALLBACK(on_focus), &impl);
}

}  // namespace quellmar
