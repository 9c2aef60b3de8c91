// The Windows shell's frameless window: no native caption or frame, but the system's shadow and
// resize edges, sized in logical pixels at the monitor's scale. It knows nothing of the web view:
// it reports the rectangle the content goes in, and the shell puts the web view there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quellmar {

// The icon group the program's resources carry.
inline constexpr int WINDOW_ICON_RESOURCE = 32512;

// A logical size in pixels at `dpi`.
[[nodiscard]] int scale_for_dpi(int logical, UINT dpi);

// What a point of the client area (which covers the whole window) is for: a resize edge or
// corner (HTLEFT ... HTBOTTOMRIGHT) in the border, HTCLIENT elsewhere, HTNOWHERE outside.
// A maximised window has no edges.
[[nodiscard]] LRESULT frame_hit_test(int client_width, int client_height, POINT point, UINT dpi, bool maximized);

// Where the content goes in a client area of that size: inset by the resize border (frame_edges.h),
// or the whole area while maximised. The web view's child window takes every hit test over it, so
// the border alone resizes.
[[nodiscard]] RECT content_rect_for(int client_width, int client_height, UINT dpi, bool maximized);

// The first rectangle of a window `logical` in size at `dpi`, whose top-left the system chose at
// `placed`: as large as the work area allows, moved by as little as it takes to lie inside it.
[[nodiscard]] RECT first_window_rect(POINT placed, RECT work, SIZE logical, UINT dpi);

// Which edges of a monitor hold a taskbar (or another app bar) that hides itself.
struct AutoHideEdges {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
};

// The client area of a maximised window, `client` clamped to the work area, minus one pixel on each
// edge of `monitor` where a hiding bar waits: a window covering the whole monitor counts as full
// screen, and the bar could not be brought up over it.
[[nodiscard]] RECT leave_auto_hide_edges(RECT client, RECT monitor, AutoHideEdges edges);

struct FrameWindowSettings {
  std::string title;  // UTF-8
  int width = 1180;   // logical pixels, the size at first show
  int height = 820;
  int min_width = 820;
  int min_height = 620;
  std::uint32_t background_rgb = 0x0d0e12;
};

// The end of the person's Windows session (sign-out, shutdown, a restart for an update): asked
// first, then either it ends or it goes on.
enum class SessionEnd { asked, ends, continues };

// Each runs on the window's thread, from its messages.
struct FrameWindowEvents {
  // The content rectangle (client pixels) and the client area's size, after every size change.
  std::function<void(RECT content, SIZE client)> resized;
  std::function<void()> moved;
  std::function<void()> activated;
  // Before the window goes: from the close button through the page, Alt+F4 or the taskbar.
  std::function<void()> close_requested;
  // The window is gone.
  std::function<void()> destroyed;
  // `ends` comes once the window has closed as on a close request: no WM_CLOSE follows at the end
  // of a session, and the process may be ended as soon as the message returns.
  std::function<void(SessionEnd)> session;
};

class FrameWindow {
 public:
  // The window, hidden; show() puts it on screen.
  [[nodiscard]] static std::expected<std::unique_ptr<FrameWindow>, std::string> create(FrameWindowSettings settings,
                                                                                      FrameWindowEvents events);
  // Destroys the window if it is still there (no close request: the program is ending).
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  // Null once the window is gone.
  [[nodiscard]] HWND handle() const { return window_; }
  [[nodiscard]] UINT dpi() const { return dpi_; }
  [[nodiscard]] RECT content_rect() const;
  [[nodiscard]] SIZE client_size() const;

  // Shown, in front, with the focus.
  void show();
  void minimize();
  void toggle_maximize();
  [[nodiscard]] bool is_maximized() const;
  // Starts moving the window with the pointer; false when the primary button is not down.
  bool start_drag();
  // True when the window is hidden afterwards (or gone).
  bool hide();
  // The close request, then the window goes: the same path as the close button's.
  void close();

 private:
  FrameWindow(FrameWindowSettings settings, FrameWindowEvents events);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void notify_resized();
  void load_icons();

  FrameWindowSettings settings_;
  FrameWindowEvents events_;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  UINT dpi_ = 96;
  bool closing_ = false;
  // The first size is held to the screen, not to the minimum for dragging.
  bool placing_ = false;
};

}  // namespace quellmar
