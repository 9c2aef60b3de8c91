// Which part of the frameless window a point is: the resize edges and corners in the border, the
// content elsewhere, at the scales where the border's width in pixels differs.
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

}  // namespace
}  // namespace quellmar
