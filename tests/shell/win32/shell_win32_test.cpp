// The whole Windows shell with a stand-in for the web view: what it gives the web view, the setup
// step and the loop, the page's window actions, the size notices, the close request before the
// window goes, and the end of a run whose web view went away.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_view_win32.h"
#include "wait_win32.h"
#include "shell/sha256.h"
#include "shell/shell.h"
#include "shell/window_actions.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

std::string text_of(RECT r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_web_view::start_error.reset();
    fake_web_view::on_close = [this](WebViewHost::State& closed) {
      log_.push_back(std::string("web view closed") + (IsWindow(closed.parent) ? ", window there" : ", window gone"));
    };
    folder_ = fs::temp_directory_path() /
              ("quellmar-shell-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    shell_ = std::make_unique<Shell>();
    watch(*shell_);
  }

  void TearDown() override {
    shell_.reset();
    fake_web_view::on_close = nullptr;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The log records every close request and whether the window was still there for it.
  void watch(Shell& shell) {
    shell.set_window_event_handler([this](std::string_view label, WindowEvent event) {
      const bool there = fake_web_view::current != nullptr && IsWindow(fake_web_view::current->parent);
      if (event == WindowEvent::close_requested) {
        log_.push_back(std::string(label) + " close requested" + (there ? ", window there" : ", window gone"));
      } else if (event == WindowEvent::destroyed) {
        log_.push_back("destroyed");
      }
    });
    shell.set_command_handler([](ShellCall& call) {
      if (call.name != "snapshot") return false;
      call.reply(true, "{}");
      return true;
    });
  }

  std::expected<void, std::string> build(Shell& shell) {
    ShellSettings settings;
    settings.profile_folder = folder_ / "webview";
    return shell.build(settings);
  }

  static WebViewHost::State& host() { return *fake_web_view::current; }

  // Plays a call of the page from the loop, as the web view brings it; its answer goes to the log.
  void page_calls(std::string name, nlohmann::json args = {{"label", "main"}}) {
    host().settings.post_to_ui([this, name, args] {
      ShellCall call{name, args, [this, name](bool ok, std::string text) {
                       log_.push_back(name + (ok ? " -> " : " refused: ") + text);
                     }};
      host().events.call(call);
    });
  }

  void later(std::function<void()> task) { host().settings.post_to_ui(std::move(task)); }

  fs::path folder_;
  std::unique_ptr<Shell> shell_;
  std::vector<std::string> log_;
};

TEST_F(ShellTest, AWebViewThatCannotStartEndsTheBuildWithItsTextAndShowsNothing) {
  fake_web_view::start_error = "The WebView2 Runtime is not installed.";
  auto built = build(*shell_);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "The WebView2 Runtime is not installed.");
  EXPECT_EQ(FindWindowW(L"QuellmarWindow", nullptr), nullptr);
  EXPECT_TRUE(log_.empty());
  auto ran = shell_->run(nullptr);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, RunFailureKind::not_started);
}

TEST_F(ShellTest, GivesTheWebViewItsFolderPageAndPolicyAndPutsItInTheContent) {
  ASSERT_TRUE(build(*shell_));
  const WebViewHostSettings& given = host().settings;
  EXPECT_EQ(given.user_data_folder, (folder_ / "webview").wstring());
  EXPECT_TRUE(fs::is_directory(folder_ / "webview"));
  EXPECT_EQ(given.page, "index.html");
  // No peer connection and no WebSocket: they pass by the request filter.
  EXPECT_EQ(given.bridge_script, std::string(NO_PEER_CONNECTIONS_SCRIPT) + std::string(bridge_script()));
  for (const char* gone : {"'RTCPeerConnection'", "'webkitRTCPeerConnection'", "'WebTransport'"}) {
    EXPECT_NE(std::string(NO_PEER_CONNECTIONS_SCRIPT).find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(given.policy, content_security_policy(base64_sha256(given.bridge_script), "https://quellmar.localhost"));
  EXPECT_NE(given.policy.find("connect-src https://quellmar.localhost ipc:"), std::string::npos) << given.policy;
  EXPECT_EQ(given.policy.find("wss:"), std::string::npos) << given.policy;
  EXPECT_EQ(given.policy.find("connect-src 'self'"), std::string::npos) << given.policy;
  EXPECT_EQ(given.background_rgb, 0x0d0e12u);
  EXPECT_TRUE(host().started);
  EXPECT_TRUE(IsWindowVisible(host().parent));
  RECT client{};
  GetClientRect(host().parent, &client);
  ASSERT_FALSE(host().bounds.empty());
  EXPECT_EQ(text_of(host().bounds.back()), text_of(RECT{6, 6, client.right - 6, client.bottom - 6}));
  // The page has the keyboard whenever the window is active.
  EXPECT_TRUE(pump_until([] { return host().focused > 0; }));
}

TEST_F(ShellTest, RunsTheSetupStepOnceWithItsWindowThenLoopsUntilAnotherThreadAsksToExit) {
  int setups = 0;
  int exits = 0;
  std::thread asker;
  shell_->set_setup_step([&](Shell& shell) -> std::expected<void, std::string> {
    ++setups;
    EXPECT_TRUE(IsWindowVisible(host().parent));
    EXPECT_TRUE(shell.hide_window("other"));
    EXPECT_TRUE(shell.hide_window("main"));
    EXPECT_FALSE(IsWindowVisible(host().parent));
    asker = std::thread([&shell] { shell.request_exit(7); });
    return {};
  });
  ASSERT_TRUE(build(*shell_));
  auto ran = shell_->run([&](Shell&) { ++exits; });
  asker.join();
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(*ran, 7);
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(log_.empty());  // an exit is no close request
}

TEST_F(ShellTest, ASetupStepThatFailsEndsTheRunBeforeTheLoop) {
  int exits = 0;
  shell_->set_setup_step([](Shell&) -> std::expected<void, std::string> { return std::unexpected("no hide"); });
  ASSERT_TRUE(build(*shell_));
  auto ran = shell_->run([&](Shell&) { ++exits; });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, RunFailureKind::not_started);
  EXPECT_EQ(ran.error().text, "no hide");
  EXPECT_EQ(exits, 0);
}

TEST_F(ShellTest, AnswersThePagesWindowActionsAndClosesAsTheCloseButtonDoes) {
  shell_->set_setup_step([&](Shell&) -> std::expected<void, std::string> {
    page_calls("plugin:window|is_maximized");
    page_calls("plugin:window|toggle_maximize");
    page_calls("plugin:window|is_maximized");
    page_calls("plugin:window|toggle_maximize");
    page_calls("plugin:window|is_maximized");
    page_calls("plugin:window|set_size");
    page_calls("plugin:window|minimize", {{"label", "other"}});
    page_calls("plugin:window|start_dragging");
    page_calls("snapshot", nlohmann::json::object());
    page_calls("export_everything", nlohmann::json::object());
    page_calls("plugin:window|minimize");
    page_calls("plugin:window|close");
    return {};
  });
  ASSERT_TRUE(build(*shell_));
  auto ran = shell_->run(nullptr);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(*ran, 0);
  const std::vector<std::string> expected = {
      "plugin:window|is_maximized -> false",
      "plugin:window|toggle_maximize -> null",
      "plugin:window|is_maximized -> true",
      "plugin:window|toggle_maximize -> null",
      "plugin:window|is_maximized -> false",
      "plugin:window|set_size refused: \"Command plugin:window|set_size not allowed\"",
      "plugin:window|minimize refused: \"Window other not found\"",
      "plugin:window|start_dragging refused: \"" + std::string(NO_PRESS_TO_DRAG) + "\"",
      "snapshot -> {}",
      "export_everything refused: \"Command export_everything not found\"",
      "plugin:window|minimize -> null",
      "plugin:window|close -> null",
      "main close requested, window there",
      "web view closed, window there",
      "destroyed",
  };
  EXPECT_EQ(log_, expected);
}

TEST_F(ShellTest, ABurstOfSizeChangesMovesTheWebViewEachTimeAndReachesThePageOnce) {
  std::size_t notices_before = 0;
  shell_->set_setup_step([&](Shell&) -> std::expected<void, std::string> {
    later([&] {
      notices_before = host().notices.size();
      SetWindowPos(host().parent, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      EXPECT_EQ(text_of(host().bounds.back()), text_of(RECT{6, 6, 994, 694}));
      SetWindowPos(host().parent, nullptr, 0, 0, 900, 650, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      EXPECT_EQ(text_of(host().bounds.back()), text_of(RECT{6, 6, 894, 644}));
      later([&] {
        ASSERT_EQ(host().notices.size(), notices_before + 1);
        EXPECT_EQ(host().notices.back().first, "window-resized");
        EXPECT_EQ(nlohmann::json::parse(host().notices.back().second),
                  (nlohmann::json{{"width", 900}, {"height", 650}}));
        shell_->request_exit(0);
      });
    });
    return {};
  });
  ASSERT_TRUE(build(*shell_));
  auto ran = shell_->run(nullptr);
  ASSERT_TRUE(ran) << ran.error().text;
}

TEST_F(ShellTest, AWebViewThatGoesEndsTheRunAsACloseWouldAndSaysWhetherThePageHadStarted) {
  struct Case {
    const char* name;
    bool page_called;
    RunFailureKind kind;
  };
  for (const Case& c : {Case{"before the page's first call", false, RunFailureKind::not_started},
                        Case{"under a running page", true, RunFailureKind::window_lost}}) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Shell shell;
    watch(shell);
    int exits = 0;
    shell.set_setup_step([&](Shell&) -> std::expected<void, std::string> {
      if (c.page_called) page_calls("snapshot", nlohmann::json::object());
      later([] {
        host().events.failed("The WebView2 runtime stopped working.");
        host().events.failed("A later failure.");
      });
      return {};
    });
    ASSERT_TRUE(build(shell));
    auto ran = shell.run([&](Shell&) { ++exits; });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind, c.kind);
    EXPECT_EQ(ran.error().text, "The WebView2 runtime stopped working.");
    EXPECT_EQ(exits, 1);
    std::vector<std::string> expected;
    if (c.page_called) expected.push_back("snapshot -> {}");
    expected.push_back("main close requested, window there");
    expected.push_back("web view closed, window there");
    expected.push_back("destroyed");
    EXPECT_EQ(log_, expected);
  }
}

TEST_F(ShellTest, AFailureOnceTheCloseBeganEndsNothingTwiceAndIsNotReported) {
  shell_->set_window_event_handler([this](std::string_view, WindowEvent event) {
    if (event == WindowEvent::close_requested) {
      log_.push_back("close requested");
      host().events.failed("The web view stopped while its window closed.");
    } else if (event == WindowEvent::destroyed) {
      log_.push_back("destroyed");
    }
  });
  fake_web_view::on_close = [this](WebViewHost::State& closing) {
    log_.push_back("web view closed");
    closing.events.failed("The controller went with its window.");
  };
  shell_->set_setup_step([&](Shell&) -> std::expected<void, std::string> {
    page_calls("snapshot", nlohmann::json::object());
    page_calls("plugin:window|close");
    return {};
  });
  ASSERT_TRUE(build(*shell_));
  int exits = 0;
  auto ran = shell_->run([&](Shell&) { ++exits; });
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"snapshot -> {}", "plugin:window|close -> null", "close requested",
                                            "web view closed", "destroyed"}));
}

// At a sign-out or shutdown no WM_CLOSE comes, and the process may be ended as soon as
// WM_ENDSESSION returns: by then the close request and the exit event have run. The runtime ends
// its browser processes with the session, which is no failure to show.
TEST_F(ShellTest, TheEndOfTheSessionClosesAndExitsBeforeItsMessageReturns) {
  struct Case {
    const char* name;
    BOOL session_ends;
  };
  for (const Case& c : {Case{"the session ends", TRUE}, Case{"the session goes on", FALSE}}) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Shell shell;
    watch(shell);
    std::vector<std::string> after_end_session;
    shell.set_setup_step([&](Shell&) -> std::expected<void, std::string> {
      page_calls("snapshot", nlohmann::json::object());
      later([&] {
        const HWND window = host().parent;
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        host().events.failed("The web view stopped: its browser process ended unexpectedly.");
        // The loop runs on between the two messages, as it does while other programs are asked.
        later([&, window] {
          EXPECT_TRUE(IsWindow(window)) << "closed before the session's end was decided";
          SendMessageW(window, WM_ENDSESSION, c.session_ends, ENDSESSION_LOGOFF);
          after_end_session = log_;
          shell.request_exit(0);  // ends a run whose window stayed, so a fault fails instead of hanging
        });
      });
      return {};
    });
    ASSERT_TRUE(build(shell));
    auto ran = shell.run([&](Shell&) { log_.push_back("exit"); });
    const std::vector<std::string> closed = {"snapshot -> {}", "main close requested, window there",
                                             "web view closed, window there", "destroyed", "exit"};
    if (c.session_ends) {
      ASSERT_TRUE(ran) << ran.error().text;
      EXPECT_EQ(*ran, 0);
      EXPECT_EQ(after_end_session, closed);
      EXPECT_EQ(log_, closed);
    } else {
      // The failure was real after all: the run ends as on any failure of a running page.
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().kind, RunFailureKind::window_lost);
      EXPECT_EQ(after_end_session, std::vector<std::string>{"snapshot -> {}"});
      EXPECT_EQ(log_, closed);
    }
  }
}

}  // namespace
}  // namespace quellmar
