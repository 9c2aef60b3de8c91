// What the frameless window asks of the desktop window manager, which does nothing with it under
// Wine: a frame of one pixel kept inside the client area, which is what keeps the system's shadow
// and thin border, and the dark theme for what the system still draws.
#include <gtest/gtest.h>

#include <dwmapi.h>

#include <memory>
#include <vector>

#include "import_hook_win32.h"
#include "shell/win32/window_win32.h"

namespace quellmar {
namespace {

struct Asked {
  HWND window;
  MARGINS margins;
};
std::vector<Asked> frames_asked;
std::vector<std::pair<DWORD, BOOL>> attributes_asked;

HRESULT WINAPI record_frame(HWND window, const MARGINS* margins) {
  frames_asked.push_back(Asked{window, *margins});
  return S_OK;
}

HRESULT WINAPI record_attribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  if (size == sizeof(BOOL)) attributes_asked.emplace_back(attribute, *static_cast<const BOOL*>(value));
  return S_OK;
}

TEST(FrameWindowDecoration, KeepsAOnePixelFrameInsideTheClientAreaAndAsksForTheDarkTheme) {
  ImportHook frame("dwmapi.dll", "DwmExtendFrameIntoClientArea", reinterpret_cast<void*>(&record_frame));
  ImportHook attribute("dwmapi.dll", "DwmSetWindowAttribute", reinterpret_cast<void*>(&record_attribute));
  ASSERT_TRUE(frame.installed() && attribute.installed());
  auto made = FrameWindow::create(FrameWindowSettings{}, FrameWindowEvents{});
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(frames_asked.size(), 1u);
  EXPECT_EQ(frames_asked[0].window, (*made)->handle());
  const MARGINS& m = frames_asked[0].margins;
  EXPECT_TRUE(m.cxLeftWidth == 1 && m.cxRightWidth == 1 && m.cyTopHeight == 1 && m.cyBottomHeight == 1)
      << m.cxLeftWidth << "," << m.cxRightWidth << "," << m.cyTopHeight << "," << m.cyBottomHeight;
  // DWMWA_USE_IMMERSIVE_DARK_MODE (20), on.
  EXPECT_EQ(attributes_asked, (std::vector<std::pair<DWORD, BOOL>>{{20, TRUE}}));
}

}  // namespace
}  // namespace quellmar
