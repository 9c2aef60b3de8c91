// The frameless window's geometry: which part of it a point is (the resize edges and corners in the
// border, the content elsewhere) at the scales where the border's width in pixels differs, where it
// first opens on screens of every size, and the pixel a maximised window leaves a hiding taskbar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/frame_edges.h"
#include "shell/win32/window_win32.h"

namespace quellmar {
namespace {

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 700;

std::string code_name(LRESULT code) {
  switch (code) {
    case HTTOPLEFT: return "top-left";
    case HTTOPRIGHT: return "top-right";
    case HTBOTTOMLEFT: return "bottom-left";
    case HTBOTTOMRIGHT: return "bottom-right";
    case HTTOP: return "top";
    case HTBOTTOM: return "bottom";
    case HTLEFT: return "left";
    case HTRIGHT: return "right";
    case HTCLIENT: return "client";
    case HTNOWHERE: return "nowhere";
    default: return "code " + std::to_string(code);
  }
}

struct Case {
  POINT point;
  LRESULT code;
};

// Border b and corner c are the pixel widths at the scale under test.
std::vector<Case> cases_for(int b, int c) {
  const int w = WIDTH;
  const int h = HEIGHT;
  return {
      // Corners, which reach a little further along each edge than the border is wide.
      {{0, 0}, HTTOPLEFT},          {{c - 1, 0}, HTTOPLEFT},         {{0, c - 1}, HTTOPLEFT},
      {{c, 0}, HTTOP},              {{0, c}, HTLEFT},                {{b - 1, b - 1}, HTTOPLEFT},
      {{w - 1, 0}, HTTOPRIGHT},     {{w - c, 0}, HTTOPRIGHT},        {{w - 1, c - 1}, HTTOPRIGHT},
      {{w - c - 1, 0}, HTTOP},      {{w - 1, c}, HTRIGHT},           {{w - b, b - 1}, HTTOPRIGHT},
      {{0, h - 1}, HTBOTTOMLEFT},   {{c - 1, h - 1}, HTBOTTOMLEFT},  {{0, h - c}, HTBOTTOMLEFT},
      {{c, h - 1}, HTBOTTOM},       {{0, h - c - 1}, HTLEFT},        {{b - 1, h - b}, HTBOTTOMLEFT},
      {{w - 1, h - 1}, HTBOTTOMRIGHT}, {{w - c, h - 1}, HTBOTTOMRIGHT}, {{w - 1, h - c}, HTBOTTOMRIGHT},
      {{w - c - 1, h - 1}, HTBOTTOM},  {{w - 1, h - c - 1}, HTRIGHT},   {{w - b, h - b}, HTBOTTOMRIGHT},
      // Each edge, its inner limit and the first pixel past it.
      {{w / 2, 0}, HTTOP},          {{w / 2, b - 1}, HTTOP},         {{w / 2, b}, HTCLIENT},
      {{w / 2, h - 1}, HTBOTTOM},   {{w / 2, h - b}, HTBOTTOM},      {{w / 2, h - b - 1}, HTCLIENT},
      {{0, h / 2}, HTLEFT},         {{b - 1, h / 2}, HTLEFT},        {{b, h / 2}, HTCLIENT},
      {{w - 1, h / 2}, HTRIGHT},    {{w - b, h / 2}, HTRIGHT},       {{w - b - 1, h / 2}, HTCLIENT},
      // The content, and points that are not the window's.
      {{w / 2, h / 2}, HTCLIENT},   {{c, c}, HTCLIENT},
      {{-1, h / 2}, HTNOWHERE},     {{w, h / 2}, HTNOWHERE},         {{w / 2, -1}, HTNOWHERE},
      {{w / 2, h}, HTNOWHERE},
  };
}

struct Scale {
  UINT dpi;
  int border;
  int corner;
};

constexpr Scale SCALES[] = {{96, 6, 16}, {144, 9, 24}};

TEST(FrameHitTest, EveryEdgeAndCornerResizesAndTheRestIsContent) {
  for (const Scale& scale : SCALES) {
    ASSERT_EQ(scale_for_dpi(RESIZE_BORDER, scale.dpi), scale.border);
    ASSERT_EQ(scale_for_dpi(RESIZE_CORNER, scale.dpi), scale.corner);
    for (const Case& c : cases_for(scale.border, scale.corner)) {
      EXPECT_EQ(code_name(frame_hit_test(WIDTH, HEIGHT, c.point, scale.dpi, false)), code_name(c.code))
          << "at " << scale.dpi << " dpi, point " << c.point.x << "," << c.point.y;
    }
  }
}

TEST(FrameHitTest, AMaximisedWindowHasNoEdges) {
  for (const Scale& scale : SCALES) {
    for (const Case& c : cases_for(scale.border, scale.corner)) {
      const LRESULT expected = c.code == HTNOWHERE ? HTNOWHERE : HTCLIENT;
      EXPECT_EQ(code_name(frame_hit_test(WIDTH, HEIGHT, c.point, scale.dpi, true)), code_name(expected))
          << "at " << scale.dpi << " dpi, point " << c.point.x << "," << c.point.y;
    }
  }
}

TEST(ContentRect, LeavesTheBorderToTheWindowUnlessMaximised) {
  for (const Scale& scale : SCALES) {
    const RECT inset = content_rect_for(WIDTH, HEIGHT, scale.dpi, false);
    EXPECT_EQ(inset.left, scale.border);
    EXPECT_EQ(inset.top, scale.border);
    EXPECT_EQ(inset.right, WIDTH - scale.border);
    EXPECT_EQ(inset.bottom, HEIGHT - scale.border);
    // Every point of the content is content to the hit test too.
    EXPECT_EQ(frame_hit_test(WIDTH, HEIGHT, POINT{inset.left, inset.top}, scale.dpi, false), HTCLIENT);
    EXPECT_EQ(frame_hit_test(WIDTH, HEIGHT, POINT{inset.right - 1, inset.bottom - 1}, scale.dpi, false), HTCLIENT);
    const RECT whole = content_rect_for(WIDTH, HEIGHT, scale.dpi, true);
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.right, WIDTH);
    EXPECT_EQ(whole.bottom, HEIGHT);
  }
}

TEST(ContentRect, IsEmptyRatherThanInvertedInATinyWindow) {
  const RECT tiny = content_rect_for(4, 3, 144, false);
  EXPECT_GE(tiny.right, tiny.left);
  EXPECT_GE(tiny.bottom, tiny.top);
}

std::string text_of(RECT r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(FirstWindowRect, OpensAsLargeAsItsWorkAreaAllowsAndInsideIt) {
  constexpr SIZE FIRST{1180, 820};
  struct Case {
    const char* screen;
    RECT work;
    UINT dpi;
    POINT placed;
    RECT expected;
  } cases[] = {
      {"1920x1080 at 100%", {0, 0, 1920, 1040}, 96, {26, 26}, {26, 26, 1206, 846}},
      {"1366x768 at 100%", {0, 0, 1366, 728}, 96, {26, 26}, {26, 0, 1206, 728}},
      {"1024x768 at 100%", {0, 0, 1024, 728}, 96, {26, 26}, {0, 0, 1024, 728}},
      {"1366x768 at 125%", {0, 0, 1366, 728}, 120, {26, 26}, {0, 0, 1366, 728}},
      // About 1280 x 688 logical pixels: the height is the work area's, the width the asked one.
      {"1920x1080 at 150%", {0, 0, 1920, 1032}, 144, {39, 39}, {39, 0, 1809, 1032}},
      {"2560x1440 at 150%", {0, 0, 2560, 1392}, 144, {39, 39}, {39, 39, 1809, 1269}},
      {"the taskbar at the top", {0, 40, 1366, 768}, 96, {0, 0}, {0, 40, 1180, 768}},
      {"placed near the far corner", {0, 0, 1920, 1040}, 96, {1800, 900}, {740, 220, 1920, 1040}},
      {"a monitor right of the first", {1920, 0, 3286, 728}, 96, {1946, 26}, {1946, 0, 3126, 728}},
      {"a monitor left of and above the first", {-1366, -768, 0, -40}, 96, {-100, -700},
       {-1180, -768, 0, -40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(first_window_rect(c.placed, c.work, FIRST, c.dpi)), text_of(c.expected)) << c.screen;
  }
}

TEST(AutoHideEdges, AMaximisedWindowLeavesAPixelWhereAHidingBarWaits) {
  constexpr RECT MONITOR{0, 0, 1920, 1080};
  constexpr RECT BESIDE{1920, -200, 3840, 880};
  struct Case {
    const char* name;
    RECT client;
    RECT monitor;
    AutoHideEdges edges;
    RECT expected;
  } cases[] = {
      {"no hiding bar", MONITOR, MONITOR, {}, MONITOR},
      {"at the bottom", MONITOR, MONITOR, {.bottom = true}, {0, 0, 1920, 1079}},
      {"at the top", MONITOR, MONITOR, {.top = true}, {0, 1, 1920, 1080}},
      {"at the left", MONITOR, MONITOR, {.left = true}, {1, 0, 1920, 1080}},
      {"at the right", MONITOR, MONITOR, {.right = true}, {0, 0, 1919, 1080}},
      {"at two edges", MONITOR, MONITOR, {.left = true, .bottom = true}, {1, 0, 1920, 1079}},
      {"on a monitor beside the first", BESIDE, BESIDE, {.bottom = true}, {1920, -200, 3840, 879}},
      // A visible taskbar already keeps the work area off that edge.
      {"where the work area stops short", {0, 0, 1920, 1040}, MONITOR, {.bottom = true}, {0, 0, 1920, 1040}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(leave_auto_hide_edges(c.client, c.monitor, c.edges)), text_of(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace quellmar
