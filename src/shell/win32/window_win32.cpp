// The frameless window. The client area covers the whole window (WM_NCCALCSIZE), so nothing of
// the native caption or frame is drawn, while the window keeps its overlapped style: the system
// still gives it a shadow, snapping, the taskbar's menu and the keyboard's Alt+F4.
#include "shell/win32/window_win32.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include <string>
#include <string_view>
#include <utility>

#include "platform/windows_text.h"
#include "shell/frame_edges.h"

namespace quellmar {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"QuellmarWindow";
constexpr UINT BASE_DPI = 96;
// Asks for the dark theme of the system-drawn parts (Windows 10 20H1 and later); older systems
// refuse it, and the window then keeps the light ones.
constexpr DWORD DWM_USE_IMMERSIVE_DARK_MODE = 20;

COLORREF colour_of(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

}  // namespace

int scale_for_dpi(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi == 0 ? BASE_DPI : dpi), static_cast<int>(BASE_DPI));
}

LRESULT frame_hit_test(int client_width, int client_height, POINT point, UINT dpi, bool maximized) {
  if (point.x < 0 || point.y < 0 || point.x >= client_width || point.y >= client_height) {
    return HTNOWHERE;
  }
  if (maximized) {
    return HTCLIENT;
  }
  const auto edge = frame_edge_at(client_width, client_height, point.x, point.y, scale_for_dpi(RESIZE_BORDER, dpi),
                                  scale_for_dpi(RESIZE_CORNER, dpi));
  if (!edge) {
    return HTCLIENT;
  }
  switch (*edge) {
    case FrameEdge::top_left: return HTTOPLEFT;
    case FrameEdge::top_right: return HTTOPRIGHT;
    case FrameEdge::bottom_left: return HTBOTTOMLEFT;
    case FrameEdge::bottom_right: return HTBOTTOMRIGHT;
    case FrameEdge::top: return HTTOP;
    case FrameEdge::bottom: return HTBOTTOM;
    case FrameEdge::left: return HTLEFT;
    case FrameEdge::right: return HTRIGHT;
  }
  return HTCLIENT;
}

RECT content_rect_for(int client_width, int client_height, UINT dpi, bool maximized) {
  const int inset = maximized ? 0 : scale_for_dpi(RESIZE_BORDER, dpi);
  RECT content{inset, inset, client_width - inset, client_height - inset};
  if (content.right < content.left) content.right = content.left;
  if (content.bottom < content.top) content.bottom = content.top;
  return content;
}

RECT first_window_rect(POINT placed, RECT work, SIZE logical, UINT dpi) {
  const int width = std::min<int>(scale_for_dpi(logical.cx, dpi), work.right - work.left);
  const int height = std::min<int>(scale_for_dpi(logical.cy, dpi), work.bottom - work.top);
  const int left = std::clamp<int>(placed.x, work.left, work.right - width);
  const int top = std::clamp<int>(placed.y, work.top, work.bottom - height);
  return RECT{left, top, left + width, top + height};
}

RECT leave_auto_hide_edges(RECT client, RECT monitor, AutoHideEdges edges) {
  if (edges.left && client.left <= monitor.left) client.left = monitor.left + 1;
  if (edges.top && client.top <= monitor.top) client.top = monitor.top + 1;
  if (edges.right && client.right >= monitor.right) client.right = monitor.right - 1;
  if (edges.bottom && client.bottom >= monitor.bottom) client.bottom = monitor.bottom - 1;
  return client;
}

namespace {

AutoHideEdges auto_hide_edges_of(RECT monitor) {
  auto hides = [&](UINT edge) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = monitor;
    return SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0;
  };
  return AutoHideEdges{hides(ABE_LEFT), hides(ABE_TOP), hides(ABE_RIGHT), hides(ABE_BOTTOM)};
}

}  // namespace

FrameWindow::FrameWindow(FrameWindowSettings settings, FrameWindowEvents events)
    : settings_(std::move(settings)), events_(std::move(events)) {
  background_ = CreateSolidBrush(colour_of(settings_.background_rgb));
}

std::expected<std::unique_ptr<FrameWindow>, std::string> FrameWindow::create(FrameWindowSettings settings,
                                                                            FrameWindowEvents events) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = module;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class paints the dark background too, so no white shows while the window is made.
  window_class.hbrBackground = CreateSolidBrush(colour_of(settings.background_rgb));
  window_class.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0) {
    const DWORD error = GetLastError();  // before DeleteObject can set another
    DeleteObject(window_class.hbrBackground);
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected("The window class cannot be registered: " + system_text(HRESULT_FROM_WIN32(error)));
    }
  }

  std::unique_ptr<FrameWindow> frame(new FrameWindow(std::move(settings), std::move(events)));
  const std::wstring title = widen(frame->settings_.title);
  // Sized once the window knows its monitor's scale, below.
  HWND window = CreateWindowExW(0, WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame->settings_.width, frame->settings_.height,
                                nullptr, nullptr, module, frame.get());
  if (window == nullptr) {
    return std::unexpected("The window cannot be created: " + system_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  const UINT dpi = GetDpiForWindow(window);
  frame->dpi_ = dpi == 0 ? BASE_DPI : dpi;
  // A one-pixel frame inside the client area is what keeps the system's shadow.
  const MARGINS shadow{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window, &shadow);
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(window, DWM_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
  frame->load_icons();
  // Where the system placed it, at the size asked for at that monitor's scale, held to its work area.
  RECT placed{};
  GetWindowRect(window, &placed);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
  }
  const RECT first = first_window_rect(POINT{placed.left, placed.top}, monitor.rcWork,
                                       SIZE{frame->settings_.width, frame->settings_.height}, frame->dpi_);
  frame->placing_ = true;
  SetWindowPos(window, nullptr, first.left, first.top, first.right - first.left, first.bottom - first.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  frame->placing_ = false;
  return frame;
}

FrameWindow::~FrameWindow() {
  events_ = {};
  if (window_ != nullptr) {
    DestroyWindow(window_);
  }
  if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  if (background_ != nullptr) DeleteObject(background_);
}

LRESULT CALLBACK FrameWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* frame = static_cast<FrameWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    frame->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  auto* frame = reinterpret_cast<FrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (frame == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    frame->window_ = nullptr;
    if (frame->events_.destroyed) frame->events_.destroyed();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return frame->handle_message(message, wparam, lparam);
}

LRESULT FrameWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        // The client covers the window; a maximised window reaches past its monitor by the width
        // of the frame it no longer draws, so it is held to the work area (never over the taskbar).
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (IsZoomed(window_)) {
          MONITORINFO monitor{};
          monitor.cbSize = sizeof monitor;
          RECT clamped{};
          if (GetMonitorInfoW(MonitorFromRect(&params->rgrc[0], MONITOR_DEFAULTTONEAREST), &monitor) &&
              IntersectRect(&clamped, &params->rgrc[0], &monitor.rcWork)) {
            params->rgrc[0] = leave_auto_hide_edges(clamped, monitor.rcMonitor, auto_hide_edges_of(monitor.rcMonitor));
          }
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(window_, &point);
      const SIZE client = client_size();
      return frame_hit_test(client.cx, client.cy, point, dpi_, IsZoomed(window_) != FALSE);
    }
    case WM_GETMINMAXINFO: {
      if (placing_) break;  // the first size fits the screen even where the minimum would not
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = scale_for_dpi(settings_.min_width, dpi_);
      info->ptMinTrackSize.y = scale_for_dpi(settings_.min_height, dpi_);
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam) == 0 ? BASE_DPI : HIWORD(wparam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      load_icons();
      notify_resized();  // the border's width changed even when the size did not
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window_, &area);
      FillRect(reinterpret_cast<HDC>(wparam), &area, background_);
      return 1;
    }
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) notify_resized();
      return 0;
    case WM_MOVE:
      if (events_.moved) events_.moved();
      return 0;
    case WM_ACTIVATE: {
      const LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && events_.activated) events_.activated();
      return result;
    }
    case WM_CLOSE:  // the close button through the page, Alt+F4 and the taskbar all end here
      close();
      return 0;
    case WM_QUERYENDSESSION:
      if (events_.session) events_.session(SessionEnd::asked);
      return TRUE;  // nothing here needs the person's answer; the close below saves what runs
    case WM_ENDSESSION:
      if (wparam == FALSE) {
        if (events_.session) events_.session(SessionEnd::continues);
        return 0;
      }
      close();
      if (events_.session) events_.session(SessionEnd::ends);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void FrameWindow::notify_resized() {
  if (window_ == nullptr || !events_.resized) {
    return;
  }
  const SIZE client = client_size();
  events_.resized(content_rect_for(client.cx, client.cy, dpi_, is_maximized()), client);
}

void FrameWindow::load_icons() {
  // The resources carry the icon in several sizes; the system picks the one nearest each size.
  const HINSTANCE module = GetModuleHandleW(nullptr);
  auto load = [&](int metric_x, int metric_y) {
    return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(WINDOW_ICON_RESOURCE), IMAGE_ICON,
                                         GetSystemMetricsForDpi(metric_x, dpi_),
                                         GetSystemMetricsForDpi(metric_y, dpi_), LR_DEFAULTCOLOR));
  };
  HICON big = load(SM_CXICON, SM_CYICON);
  HICON small = load(SM_CXSMICON, SM_CYSMICON);
  if (big == nullptr || small == nullptr) {  // a program without the icon (a test) keeps the default
    if (big != nullptr) DestroyIcon(big);
    if (small != nullptr) DestroyIcon(small);
    return;
  }
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  big_icon_ = big;
  small_icon_ = small;
}

RECT FrameWindow::content_rect() const {
  const SIZE client = client_size();
  return content_rect_for(client.cx, client.cy, dpi_, is_maximized());
}

SIZE FrameWindow::client_size() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

void FrameWindow::show() {
  if (window_ == nullptr) return;
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
}

void FrameWindow::minimize() {
  if (window_ != nullptr) ShowWindow(window_, SW_MINIMIZE);
}

void FrameWindow::toggle_maximize() {
  if (window_ != nullptr) ShowWindow(window_, is_maximized() ? SW_RESTORE : SW_MAXIMIZE);
}

bool FrameWindow::is_maximized() const { return window_ != nullptr && IsZoomed(window_) != FALSE; }

bool FrameWindow::start_drag() {
  if (window_ == nullptr) return false;
  // The key state is the physical button's: with swapped buttons the primary one is the right.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  if ((GetAsyncKeyState(primary) & 0x8000) == 0) return false;
  POINT cursor{};
  GetCursorPos(&cursor);
  // The web view holds the pointer; the system's move loop takes it over as from a caption.
  ReleaseCapture();
  PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION,
               MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(cursor.x)), static_cast<WORD>(static_cast<SHORT>(cursor.y))));
  return true;
}

bool FrameWindow::hide() {
  if (window_ == nullptr) return true;
  ShowWindow(window_, SW_HIDE);
  return IsWindowVisible(window_) == FALSE;
}

void FrameWindow::close() {
  if (window_ == nullptr || closing_) return;
  closing_ = true;
  if (events_.close_requested) events_.close_requested();
  if (window_ != nullptr) DestroyWindow(window_);
}

}  // namespace quellmar
