// The Win32 sampler against real windows of real processes (run under Wine with a display): Wine's
// own notepad, another test process's window, the frame of a store-style application hosting another
// process's window, and a window of the test itself that counts the messages asking for its title.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "observer/sampler.h"

namespace quellmar {

// Failures show the sample, not its bytes.
void PrintTo(const ForegroundSample& sample, std::ostream* out) {
  *out << "{" << sample.process.value_or("(no process)") << ", " << sample.title.value_or("(no title)") << "}";
}

namespace {

// How long a window may take to come to the front. Wine starts a program and shows its first window
// in well under a second on an idle machine, but many times that while other builds and suites keep
// every core busy; a wait ends as soon as the window is there, so only a window that never comes
// costs the whole bound, which stays well inside the case's time-out.
constexpr auto TO_THE_FRONT = std::chrono::seconds(150);

// Waits (bounded) until a window of the process is in the foreground.
bool wait_for_foreground(unsigned long pid) {
  const auto deadline = std::chrono::steady_clock::now() + TO_THE_FRONT;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD owner = 0;
    if (HWND window = GetForegroundWindow()) GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Another process's window in the foreground.
class TestWindow {
 public:
  explicit TestWindow(const std::string& title) : program_(test::program_folder() / "observer-test-window.exe", {title}) {
    if (!wait_for_foreground(program_.pid())) throw std::runtime_error("the test window did not come to the front");
  }

 private:
  test::RunningProgram program_;
};

// A window of this very process in the foreground. GetWindowTextW hands another process's caption
// over without asking that process, but asks a window of one's own with WM_GETTEXT: this window
// counts those messages.
class OwnWindow {
 public:
  OwnWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &OwnWindow::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QuellmarCountingWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"Counted title", WS_OVERLAPPEDWINDOW, 10, 10, 300,
                              200, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window_ == nullptr) throw std::runtime_error("no window");
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    const auto deadline = std::chrono::steady_clock::now() + TO_THE_FRONT;
    while (GetForegroundWindow() != window_ && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (GetForegroundWindow() != window_) throw std::runtime_error("the window did not come to the front");
    title_reads = 0;
  }
  ~OwnWindow() { DestroyWindow(window_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  static inline int title_reads = 0;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_GETTEXT) ++title_reads;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
};

const std::vector<std::string> SCOPE = {"notepad.exe", "observer-test-window.exe"};
const std::vector<std::string> NOTEPAD_ONLY = {"notepad.exe"};

ForegroundSample named(const char* process, std::optional<std::string> title = std::nullopt) {
  return {std::string(process), std::move(title)};
}

TEST(Win32Sampler, NotepadIsNamedWithItsTitleWhenAllowed) {
  test::RunningProgram notepad("C:\\windows\\system32\\notepad.exe", {});
  ASSERT_TRUE(wait_for_foreground(notepad.pid()));
  EXPECT_EQ(sample_foreground(NOTEPAD_ONLY, TitleCapture::read), named("notepad.exe", "Untitled - Notepad"));
  EXPECT_EQ(sample_foreground(NOTEPAD_ONLY, TitleCapture::skip), named("notepad.exe"));
  EXPECT_EQ(sample_foreground(std::vector<std::string>{"excel.exe"}, TitleCapture::read), ForegroundSample{});
}

void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(Win32Sampler, TheOwnWindowsTitleIsReadWithoutWaitingForItsThread) {
  OwnWindow window;
  const std::vector<std::string> own_scope = {"observer_win32_tests.exe"};
  // The sample runs on a thread of its own while the window's thread handles no messages, as the
  // program's UI thread does while it waits for the workspace lock that the sampling thread holds.
  auto sampled = std::async(std::launch::async, [&] {
    return std::vector<ForegroundSample>{sample_foreground(own_scope, TitleCapture::read),
                                         sample_foreground(own_scope, TitleCapture::skip),
                                         sample_foreground(NOTEPAD_ONLY, TitleCapture::read)};
  });
  const bool without_waiting = sampled.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // A sample stuck on WM_GETTEXT is let go before the test fails.
  while (sampled.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pump_messages();
  ASSERT_TRUE(without_waiting) << "the sample waited for the window's own thread";
  EXPECT_EQ(sampled.get(), (std::vector<ForegroundSample>{named("observer_win32_tests.exe", "Counted title"),
                                                          named("observer_win32_tests.exe"), ForegroundSample{}}));
  EXPECT_EQ(OwnWindow::title_reads, 0) << "the window was sent WM_GETTEXT";
}

// Waits (bounded) until the foreground window belongs to the process and holds a child window of
// another process.
bool wait_for_hosted_child(unsigned long frame_pid) {
  const auto deadline = std::chrono::steady_clock::now() + TO_THE_FRONT;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD owner = 0;
    HWND frame = GetForegroundWindow();
    if (frame != nullptr) GetWindowThreadProcessId(frame, &owner);
    HWND child = frame != nullptr && owner == frame_pid ? GetWindow(frame, GW_CHILD) : nullptr;
    DWORD child_owner = 0;
    if (child != nullptr) GetWindowThreadProcessId(child, &child_owner);
    if (child_owner != 0 && child_owner != frame_pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Win32Sampler, AStoreStyleApplicationIsNamedByTheProcessItsFrameHosts) {
  const auto folder = test::program_folder();
  {
    test::RunningProgram frame(folder / "ApplicationFrameHost.exe",
                               {"Calculator", "--hosting", (folder / "observer-test-window.exe").string()});
    ASSERT_TRUE(wait_for_hosted_child(frame.pid()));
    EXPECT_EQ(sample_foreground(std::vector<std::string>{"observer-test-window.exe"}, TitleCapture::read),
              named("observer-test-window.exe", "Calculator"));
    EXPECT_EQ(sample_foreground(std::vector<std::string>{"applicationframehost.exe"}, TitleCapture::read),
              ForegroundSample{})
        << "the frame's name admits no hosted application";
  }
  // A frame that hosts nothing yet is the frame host's own.
  test::RunningProgram empty(folder / "ApplicationFrameHost.exe", {"Starting"});
  ASSERT_TRUE(wait_for_foreground(empty.pid()));
  EXPECT_EQ(sample_foreground(std::vector<std::string>{"applicationframehost.exe"}, TitleCapture::skip),
            named("applicationframehost.exe"));
}

TEST(Win32Sampler, TitlesComeBackAsUtf8CutTo256Units) {
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "😀";
  std::string first_127;
  for (int i = 0; i < 127; ++i) first_127 += "😀";
  struct Case {
    std::string title;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Zürich – 日本語 😀", "Zürich – 日本語 😀"},
      {std::string(300, 'a'), std::string(256, 'a')},
      {std::string(256, 'b'), std::string(256, 'b')},
      {emoji, first_127 + "😀"},
      // The 256th unit is the first half of a pair; alone it becomes U+FFFD.
      {"a" + emoji, "a" + first_127 + "\xEF\xBF\xBD"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    TestWindow window(c.title);
    EXPECT_EQ(sample_foreground(SCOPE, TitleCapture::read), named("observer-test-window.exe", c.expected))
        << c.title.size();
  }
}

}  // namespace
}  // namespace quellmar
