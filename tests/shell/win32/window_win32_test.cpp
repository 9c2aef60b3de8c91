// The real frameless window under the system's window manager, with a plain child window standing
// where the web view goes: its sizes and minimum at two scales, maximising to the work area, the
// content rectangle, hiding, dragging and the close request.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/frame_edges.h"
#include "shell/win32/window_win32.h"
#include "wait_win32.h"

namespace quellmar {
namespace {

SIZE window_size(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The child's rectangle in its parent's client pixels.
RECT child_rect(HWND child, HWND parent) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string text_of(RECT r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string text_of(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

SIZE min_track_size(HWND window) {
  MINMAXINFO info{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info.ptMinTrackSize.x == 0 ? SIZE{} : SIZE{info.ptMinTrackSize.x, info.ptMinTrackSize.y};
}

class FrameWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    events_.clear();
    FrameWindowEvents events;
    events.resized = [this](RECT content, SIZE) {
      ++resizes_;
      if (child_ != nullptr) {
        MoveWindow(child_, content.left, content.top, content.right - content.left, content.bottom - content.top,
                   TRUE);
      }
    };
    events.close_requested = [this] {
      events_.push_back(window_ != nullptr && IsWindow(window_->handle()) ? "close requested, window there"
                                                                          : "close requested, window gone");
      if (on_close_) on_close_();
    };
    events.destroyed = [this] { events_.push_back("destroyed"); };
    events.session = [this](SessionEnd step) {
      events_.push_back(step == SessionEnd::asked  ? "session end asked"
                        : step == SessionEnd::ends ? "session ends"
                                                   : "session goes on");
    };
    auto made = FrameWindow::create(settings_, events);
    ASSERT_TRUE(made) << made.error();
    window_ = std::move(*made);
    child_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_->handle(), nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child_, nullptr);
    const RECT content = window_->content_rect();
    MoveWindow(child_, content.left, content.top, content.right - content.left, content.bottom - content.top, TRUE);
    window_->show();
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(window_->handle()) != FALSE; }));
  }

  HWND handle() const { return window_->handle(); }

  // The size a SetWindowPos leaves the window at, once the system has settled it.
  SIZE resize_to(int width, int height) {
    SetWindowPos(handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump_messages();
    return window_size(handle());
  }

  void expect_child_in_content() {
    const RECT expected = window_->content_rect();
    pump_until([&] {
      const RECT shown = child_rect(child_, handle());
      return EqualRect(&shown, &expected) != FALSE;
    });
    EXPECT_EQ(text_of(child_rect(child_, handle())), text_of(expected));
  }

  FrameWindowSettings settings_{.title = "Quellmar \xc2\xb7 Desktop preview"};
  std::unique_ptr<FrameWindow> window_;
  HWND child_ = nullptr;
  std::vector<std::string> events_;
  std::function<void()> on_close_;
  int resizes_ = 0;
};

TEST_F(FrameWindowTest, OpensAtItsFirstSizeWithNoFrameAroundTheClientArea) {
  const UINT dpi = window_->dpi();
  EXPECT_EQ(text_of(window_size(handle())),
            text_of(SIZE{scale_for_dpi(1180, dpi), scale_for_dpi(820, dpi)}));
  RECT client{};
  GetClientRect(handle(), &client);
  EXPECT_EQ(text_of(SIZE{client.right, client.bottom}), text_of(window_size(handle())));
  wchar_t title[64] = {};
  GetWindowTextW(handle(), title, 64);
  EXPECT_EQ(std::wstring(title), L"Quellmar \u00b7 Desktop preview");
  EXPECT_FALSE(window_->is_maximized());
}

RECT work_area_of(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

TEST_F(FrameWindowTest, OpensInsideTheWorkAreaOfItsMonitor) {
  const RECT work = work_area_of(handle());
  struct Case {
    const char* name;
    SIZE logical;
    SIZE minimum;
  } cases[] = {
      {"the first size", {1180, 820}, {820, 620}},
      {"a size larger than the screen", {4000, 3000}, {820, 620}},
      // As on a small screen at a high scale: the first size still fits, the minimum holds for dragging.
      {"a minimum larger than the screen", {4000, 3000}, {2000, 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    settings_.width = c.logical.cx;
    settings_.height = c.logical.cy;
    settings_.min_width = c.minimum.cx;
    settings_.min_height = c.minimum.cy;
    open();
    EXPECT_EQ(text_of(min_track_size(handle())), text_of(SIZE{scale_for_dpi(c.minimum.cx, window_->dpi()),
                                                               scale_for_dpi(c.minimum.cy, window_->dpi())}));
    RECT shown{};
    GetWindowRect(handle(), &shown);
    RECT inside{};
    IntersectRect(&inside, &shown, &work);
    EXPECT_EQ(text_of(inside), text_of(shown)) << "work area " << text_of(work);
    const UINT dpi = window_->dpi();
    EXPECT_EQ(text_of(window_size(handle())),
              text_of(SIZE{std::min<LONG>(scale_for_dpi(c.logical.cx, dpi), work.right - work.left),
                           std::min<LONG>(scale_for_dpi(c.logical.cy, dpi), work.bottom - work.top)}));
  }
}

TEST_F(FrameWindowTest, CannotBeMadeSmallerThanTheMinimum) {
  const UINT dpi = window_->dpi();
  const SIZE minimum{scale_for_dpi(820, dpi), scale_for_dpi(620, dpi)};
  EXPECT_EQ(text_of(min_track_size(handle())), text_of(minimum));
  const SIZE shrunk = resize_to(100, 80);
  EXPECT_GE(shrunk.cx, minimum.cx) << text_of(shrunk);
  EXPECT_GE(shrunk.cy, minimum.cy) << text_of(shrunk);
  // Above the minimum the size is taken as asked.
  EXPECT_EQ(text_of(resize_to(minimum.cx + 50, minimum.cy + 40)), text_of(SIZE{minimum.cx + 50, minimum.cy + 40}));
}

TEST_F(FrameWindowTest, TheContentFollowsTheSizeAndLeavesTheBorderToTheWindow) {
  for (const SIZE size : {SIZE{1000, 700}, SIZE{900, 650}, SIZE{1100, 800}}) {
    ASSERT_EQ(text_of(resize_to(size.cx, size.cy)), text_of(size));
    const int border = scale_for_dpi(RESIZE_BORDER, window_->dpi());
    EXPECT_EQ(text_of(window_->content_rect()),
              text_of(RECT{border, border, size.cx - border, size.cy - border}));
    expect_child_in_content();
    // The border is the window's own, where the child would take every hit test.
    POINT edge{0, size.cy / 2};
    EXPECT_EQ(ChildWindowFromPointEx(handle(), edge, CWP_ALL), handle());
    POINT middle{size.cx / 2, size.cy / 2};
    EXPECT_EQ(ChildWindowFromPointEx(handle(), middle, CWP_ALL), child_);
    ClientToScreen(handle(), &edge);
    EXPECT_EQ(SendMessageW(handle(), WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y)), HTLEFT);
  }
}

TEST_F(FrameWindowTest, MaximisesToTheWorkAreaAndBack) {
  const SIZE before = window_size(handle());
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;

  auto client_on_screen = [&] {
    RECT client{};
    GetClientRect(handle(), &client);
    MapWindowPoints(handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
  };
  window_->toggle_maximize();
  EXPECT_TRUE(pump_until([&] {
    const RECT client = client_on_screen();
    return window_->is_maximized() && EqualRect(&client, &work);
  })) << "client " << text_of(client_on_screen()) << ", work area " << text_of(work);
  const SIZE client = window_->client_size();
  EXPECT_EQ(text_of(window_->content_rect()), text_of(RECT{0, 0, client.cx, client.cy}));
  expect_child_in_content();
  POINT corner{work.left, work.top};
  EXPECT_EQ(SendMessageW(handle(), WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTCLIENT);

  window_->toggle_maximize();
  EXPECT_TRUE(pump_until([&] { return !window_->is_maximized() && window_size(handle()).cx == before.cx; }));
  EXPECT_EQ(text_of(window_size(handle())), text_of(before));
  expect_child_in_content();
}

TEST_F(FrameWindowTest, AScaleChangeRescalesTheSizeTheMinimumAndTheBorder) {
  RECT now{};
  GetWindowRect(handle(), &now);
  RECT suggested{now.left, now.top, now.left + 1770, now.top + 1230};
  SendMessageW(handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window_->dpi(), 144u);
  EXPECT_EQ(text_of(min_track_size(handle())), text_of(SIZE{1230, 930}));
  const SIZE shrunk = resize_to(800, 600);
  EXPECT_GE(shrunk.cx, 1230) << text_of(shrunk);
  EXPECT_GE(shrunk.cy, 930) << text_of(shrunk);
  const SIZE size = window_size(handle());
  EXPECT_EQ(text_of(window_->content_rect()), text_of(RECT{9, 9, size.cx - 9, size.cy - 9}));
  expect_child_in_content();
}

TEST_F(FrameWindowTest, HidesAndSaysSo) {
  EXPECT_TRUE(window_->hide());
  EXPECT_FALSE(IsWindowVisible(handle()));
}

TEST_F(FrameWindowTest, RefusesToStartADragWithoutAPressedButton) {
  ASSERT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  ASSERT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
  EXPECT_FALSE(window_->start_drag());
}

TEST_F(FrameWindowTest, EveryWayToCloseAsksFirstThenTheWindowGoes) {
  struct Way {
    const char* name;
    std::function<void(FrameWindow&)> close;
  };
  const std::vector<Way> ways = {
      {"the page's close", [](FrameWindow& w) { w.close(); }},
      {"WM_CLOSE", [](FrameWindow& w) { PostMessageW(w.handle(), WM_CLOSE, 0, 0); }},
      {"Alt+F4 and the taskbar (SC_CLOSE)", [](FrameWindow& w) { PostMessageW(w.handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (window_ == nullptr || window_->handle() == nullptr) {
      window_.reset();
      open();
    }
    const HWND closing = handle();
    way.close(*window_);
    EXPECT_TRUE(pump_until([&] { return window_->handle() == nullptr; }));
    EXPECT_FALSE(IsWindow(closing));
    EXPECT_EQ(events_, (std::vector<std::string>{"close requested, window there", "destroyed"}));
  }
}

// No WM_CLOSE comes at a sign-out or shutdown, and the process may be ended once WM_ENDSESSION
// returns: the close request has run and the window is gone by then.
TEST_F(FrameWindowTest, TheSessionsEndClosesTheWindowBeforeItsMessageReturns) {
  const HWND window = handle();
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(events_, (std::vector<std::string>{"session end asked", "session goes on"}));

  events_.clear();
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  EXPECT_EQ(window_->handle(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(events_, (std::vector<std::string>{"session end asked", "close requested, window there", "destroyed",
                                               "session ends"}));
}

TEST_F(FrameWindowTest, AsksOnceWhenAskedAgainWhileItCloses) {
  on_close_ = [this] { SendMessageW(handle(), WM_CLOSE, 0, 0); };
  window_->close();
  EXPECT_EQ(window_->handle(), nullptr);
  EXPECT_EQ(events_, (std::vector<std::string>{"close requested, window there", "destroyed"}));
}

TEST_F(FrameWindowTest, GoesWithoutAskingWhenTheProgramEnds) {
  const HWND gone = handle();
  window_.reset();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace quellmar
