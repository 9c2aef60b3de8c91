// The X11 sampler against real windows of real processes on a private Xvfb. There is no window
// manager, so the test publishes the active window on the root window itself, as one would.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "observer/sampler.h"

extern char** environ;

namespace quellmar {
namespace {

const std::vector<std::string> ALLOWED = {"observer-caps-window.exe", "observer-test-window.exe"};

// One child process showing one window.
class TestWindow {
 public:
  explicit TestWindow(const char* program, std::vector<std::string> args = {}) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    if (rc != 0) throw std::runtime_error("spawn");
    std::string line;
    char c;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(from_child[0]);
    if (line.empty()) throw std::runtime_error("the test window did not start");
    id_ = static_cast<xcb_window_t>(std::stoul(line));
  }
  ~TestWindow() {
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  xcb_window_t id() const { return id_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  xcb_window_t id_ = XCB_WINDOW_NONE;
};

class X11SamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0) << "needs a display (tests/support/with-xvfb)";
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    active_atom_ = intern("_NET_ACTIVE_WINDOW");
  }
  void TearDown() override { xcb_disconnect(connection_); }

  xcb_atom_t intern(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }

  // What a window manager does when focus moves.
  void activate(xcb_window_t window) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, active_atom_, XCB_ATOM_WINDOW, 32, 1, &window);
    sync();
  }
  void clear_active() {
    xcb_delete_property(connection_, root_, active_atom_);
    sync();
  }
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  static ForegroundSample sample(TitleCapture titles = TitleCapture::read) {
    return sample_foreground(ALLOWED, titles);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t active_atom_ = XCB_ATOM_NONE;
};

ForegroundSample named(const char* process, std::optional<std::string> title = std::nullopt) {
  return {std::string(process), std::move(title)};
}

TEST_F(X11SamplerTest, AllowedApplicationIsNamedWithItsTitleWhenTitlesAreCaptured) {
  TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  activate(window.id());
  EXPECT_EQ(sample(), named("observer-test-window.exe", "Quarterly report"));
}

TEST_F(X11SamplerTest, AllowedApplicationIsNamedWithoutTitleWhenTitlesAreOff) {
  TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  activate(window.id());
  EXPECT_EQ(sample(TitleCapture::skip), named("observer-test-window.exe"));
}

TEST_F(X11SamplerTest, ApplicationOutsideTheScopeYieldsNothing) {
  TestWindow window(OTHER_WINDOW, {"--net-wm-name", "Private mail"});
  activate(window.id());
  EXPECT_EQ(sample(TitleCapture::read), ForegroundSample{});
  EXPECT_EQ(sample(TitleCapture::skip), ForegroundSample{});
}

TEST_F(X11SamplerTest, ExecutableNameIsLowerCased) {
  TestWindow window(CAPS_WINDOW, {"--net-wm-name", "Caps"});
  activate(window.id());
  EXPECT_EQ(sample(), named("observer-caps-window.exe", "Caps"));
}

TEST_F(X11SamplerTest, NoActiveWindowYieldsNothing) {
  TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  clear_active();
  EXPECT_EQ(sample(), ForegroundSample{});
  activate(XCB_WINDOW_NONE);
  EXPECT_EQ(sample(), ForegroundSample{});
}

TEST_F(X11SamplerTest, ActiveWindowThatHasGoneYieldsNothing) {
  xcb_window_t gone = XCB_WINDOW_NONE;
  {
    TestWindow window(TEST_WINDOW, {"--net-wm-name", "Closing"});
    gone = window.id();
  }
  activate(gone);
  EXPECT_EQ(sample(), ForegroundSample{});
}

TEST_F(X11SamplerTest, TheServerNamesTheWindowsOwnerWhateverTheWindowClaims) {
  TestWindow allowed(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  TestWindow outside(OTHER_WINDOW, {"--net-wm-name", "Private mail"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* program;
    ForegroundSample expected;
  };
  const std::vector<Case> cases = {
      // Plain Xt programs such as xmessage set no _NET_WM_PID.
      {"no claim", {"--no-pid", "--net-wm-name", "Anonymous"}, TEST_WINDOW,
       named("observer-test-window.exe", "Anonymous")},
      // A window outside the scope posing as an allowed program is still outside it, title and all.
      {"claims an allowed program",
       {"--pid", std::to_string(allowed.pid()), "--net-wm-name", "Private mail"}, OTHER_WINDOW, ForegroundSample{}},
      {"claims a program outside the scope",
       {"--pid", std::to_string(outside.pid()), "--net-wm-name", "Mine"}, TEST_WINDOW,
       named("observer-test-window.exe", "Mine")},
  };
  for (const auto& c : cases) {
    TestWindow window(c.program, c.args);
    activate(window.id());
    EXPECT_EQ(sample(), c.expected) << c.name;
  }
}

TEST_F(X11SamplerTest, WindowWithoutTitleGivesTheNameAlone) {
  TestWindow untitled(TEST_WINDOW);
  activate(untitled.id());
  EXPECT_EQ(sample(), named("observer-test-window.exe"));
  TestWindow empty(TEST_WINDOW, {"--net-wm-name", ""});
  activate(empty.id());
  EXPECT_EQ(sample(), named("observer-test-window.exe"));
}

TEST_F(X11SamplerTest, TitlesAreReadInEveryEncodingAWindowMayUse) {
  const std::string text = "Zürich – 日本語 😀";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"--net-wm-name", text}, text},
      {{"--wm-name-utf8", text}, text},
      {{"--wm-name-latin1", "Caf\xe9"}, "Café"},
      // The EWMH name wins over the old one.
      {{"--wm-name-latin1", "old", "--net-wm-name", text}, text},
  };
  for (const auto& c : cases) {
    TestWindow window(TEST_WINDOW, c.args);
    activate(window.id());
    EXPECT_EQ(sample(), named("observer-test-window.exe", c.expected)) << c.args.front();
  }
}

TEST_F(X11SamplerTest, LongTitlesAreCutTo256Utf16Units) {
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "😀";  // 400 units
  std::string first_128;
  for (int i = 0; i < 128; ++i) first_128 += "😀";
  std::string first_127;
  for (int i = 0; i < 127; ++i) first_127 += "😀";
  struct Case {
    std::string title;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::string(300, 'a'), std::string(256, 'a')},
      {std::string(256, 'b'), std::string(256, 'b')},
      {emoji, first_128},
      // The 256th unit is the first half of a pair, which the cut leaves unpaired.
      {"a" + emoji, "a" + first_127 + "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    TestWindow window(TEST_WINDOW, {"--net-wm-name", c.title});
    activate(window.id());
    EXPECT_EQ(sample(), named("observer-test-window.exe", c.expected)) << c.title.size();
  }
}

// An Xvfb of the test's own, which it may stop and start again, made the display of the sampler and
// of the test windows for as long as it lives. Its display is the first free one, or the number given.
class PrivateServer {
 public:
  explicit PrivateServer(std::vector<std::string> extra = {}, std::optional<int> display = std::nullopt) {
    if (const char* current = std::getenv("DISPLAY")) saved_display_ = current;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp", "-noreset"};
    if (display) args.insert(args.begin() + 1, ":" + std::to_string(*display));
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("Xvfb did not start");
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) {  // a display number in use: it has ended, or is about to
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("Xvfb gave no display");
    }
    display_ = std::stoi(number);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    connection_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    active_atom_ = reply->atom;
    std::free(reply);
  }
  ~PrivateServer() {
    xcb_disconnect(connection_);
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (saved_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_display_.c_str(), 1);
    }
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  void activate(xcb_window_t window) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, active_atom_, XCB_ATOM_WINDOW, 32, 1, &window);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  void stop() { kill(pid_, SIGSTOP); }
  void resume() { kill(pid_, SIGCONT); }
  int display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int display_ = -1;
  std::string saved_display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t active_atom_ = XCB_ATOM_NONE;
};

TEST(X11SamplerOnAStalledServer, GivesTheEmptySampleAndReadsAgainOnceTheServerRuns) {
  PrivateServer server;
  TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  server.activate(window.id());
  const ForegroundSample expected = named("observer-test-window.exe", "Quarterly report");
  ASSERT_EQ(sample_foreground(ALLOWED, TitleCapture::read), expected);

  // Stopped, the server answers nothing: each sample must give up instead of waiting for it, the
  // first on its kept connection, the next while a new connection waits for the server.
  server.stop();
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), ForegroundSample{});
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), ForegroundSample{});
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::skip), ForegroundSample{});

  server.resume();
  ForegroundSample again;
  for (int tries = 0; tries < 600 && again != expected; ++tries) {
    usleep(50'000);
    again = sample_foreground(ALLOWED, TitleCapture::read);
  }
  EXPECT_EQ(again, expected) << "the sampler reads the server again once it runs";
}

// A display number of this test alone: servers that take the first free display start from 0, so
// a number far above them, spread by the process id over runs beside this one, stays free for the
// moment between the two servers.
std::unique_ptr<PrivateServer> server_on_a_display_of_its_own() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    try {
      return std::make_unique<PrivateServer>(std::vector<std::string>{}, 2000 + (getpid() * 7 + attempt) % 3000);
    } catch (const std::runtime_error&) {
    }
  }
  throw std::runtime_error("no free display number for a server of its own");
}

TEST(X11SamplerAcrossServers, ReadsANewServerOnTheSameDisplayFromItsFirstSample) {
  const ForegroundSample expected = named("observer-test-window.exe", "Quarterly report");
  int display = -1;
  {
    const auto first = server_on_a_display_of_its_own();
    display = first->display();
    TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
    first->activate(window.id());
    ASSERT_EQ(sample_foreground(ALLOWED, TitleCapture::read), expected);
  }  // the window, then the server, ends; the sampler keeps what it had

  PrivateServer second({}, display);
  TestWindow window(TEST_WINDOW, {"--net-wm-name", "Quarterly report"});
  second.activate(window.id());
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), expected) << "the first sample on the new server";
}

TEST(X11SamplerWithoutXResource, TakesTheWindowsOwnClaim) {
  PrivateServer server({"-extension", "X-Resource"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ForegroundSample expected;
  };
  const std::vector<Case> cases = {
      {"its own id", {"--net-wm-name", "Report"}, named("observer-test-window.exe", "Report")},
      {"no claim", {"--no-pid", "--net-wm-name", "Report"}, ForegroundSample{}},
  };
  for (const auto& c : cases) {
    TestWindow window(TEST_WINDOW, c.args);
    server.activate(window.id());
    EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), c.expected) << c.name;
  }
}

TEST(X11SamplerWithoutDisplay, YieldsNothing) {
  setenv("DISPLAY", ":65000", 1);
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), ForegroundSample{});
  unsetenv("DISPLAY");
  EXPECT_EQ(sample_foreground(ALLOWED, TitleCapture::read), ForegroundSample{});
}

}  // namespace
}  // namespace quellmar
