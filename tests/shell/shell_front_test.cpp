// The checks the shell makes once for both backends, before a backend is asked: one build, no run
// without a window, only our own window hidden, and the page's window calls refused unless the
// action is granted for our window while it exists.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell_front.h"

namespace quellmar {
namespace {

// A backend that records what the front asks of it.
class FakeBackend final : public ShellFront {
 public:
  bool window = false;
  std::expected<void, std::string> open_result;
  bool hidden = true;
  std::vector<std::string> asked;

 protected:
  bool window_exists() const override { return window; }
  std::expected<void, std::string> open_window() override {
    asked.push_back("open " + settings.window.label);
    window = open_result.has_value();
    return open_result;
  }
  std::expected<int, RunFailure> run_loop(Shell::ExitHandler) override {
    asked.push_back("run");
    return exit_code.load();
  }
  void end_loop() override { asked.push_back("end with " + std::to_string(exit_code.load())); }
  bool hide() override {
    asked.push_back("hide");
    return hidden;
  }
  void run_window_action(WindowAction action, ShellCall& call) override {
    asked.push_back("action " + std::to_string(static_cast<int>(action)));
    call.reply(true, "null");
  }
};

ShellSettings settings_for(std::string label) {
  ShellSettings settings;
  settings.window.label = std::move(label);
  return settings;
}

TEST(ShellFront, BuildsOnceWhateverBecameOfTheFirstBuild) {
  for (const bool first_opens : {true, false}) {
    SCOPED_TRACE(first_opens ? "the first build opened the window" : "the first build failed");
    FakeBackend backend;
    if (!first_opens) {
      backend.open_result = std::unexpected("No display is available.");
    }
    auto first = backend.build(settings_for("main"));
    EXPECT_EQ(first.has_value(), first_opens);
    if (!first_opens) {
      EXPECT_EQ(first.error(), "No display is available.");
    }
    backend.open_result = {};
    auto second = backend.build(settings_for("second"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "The shell was built already.");
    EXPECT_EQ(backend.asked, std::vector<std::string>{"open main"});
    EXPECT_EQ(backend.settings.window.label, "main") << "the first build's settings stay";
  }
}

TEST(ShellFront, RunsOnlyWithAWindowAndEndsWithTheRequestedCode) {
  FakeBackend backend;
  auto without = backend.run(nullptr);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().kind, RunFailureKind::not_started);
  EXPECT_EQ(without.error().text, "The window does not exist.");
  EXPECT_TRUE(backend.asked.empty());

  backend.window = true;
  backend.request_exit(7);
  auto ran = backend.run(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_EQ(*ran, 7);
  EXPECT_EQ(backend.asked, (std::vector<std::string>{"end with 7", "run"}));
}

TEST(ShellFront, HidesOnlyItsOwnWindowWhileItExists) {
  struct Case {
    const char* name;
    const char* label;
    bool window;
    bool hidden;
    bool answer;
    bool asked;
  } cases[] = {
      {"another window's label", "other", true, false, true, false},
      {"our window once it has gone", "main", false, false, true, false},
      {"our window, hidden", "main", true, true, true, true},
      {"our window, which stays visible", "main", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    ASSERT_TRUE(backend.build(settings_for("main")));
    backend.asked.clear();
    backend.window = c.window;
    backend.hidden = c.hidden;
    EXPECT_EQ(backend.hide_window(c.label), c.answer);
    EXPECT_EQ(backend.asked, c.asked ? std::vector<std::string>{"hide"} : std::vector<std::string>{});
  }
}

TEST(ShellFront, AWindowCallReachesTheBackendOnlyWhenGrantedForOurWindowWhileItExists) {
  struct Case {
    const char* name;
    nlohmann::json args;
    bool window;
    // The JSON text the call is answered with, ok or not.
    bool ok;
    std::string answer;
  } cases[] = {
      {"plugin:window|minimize", nlohmann::json::object(), true, true, "null"},
      {"plugin:window|close", {{"label", "main"}}, true, true, "null"},
      {"plugin:window|set_size", nlohmann::json::object(), true, false,
       R"("Command plugin:window|set_size not allowed")"},
      {"plugin:window|minimize", {{"label", "other"}}, true, false, R"("Window other not found")"},
      {"plugin:window|minimize", {{"label", 5}}, true, false, R"("Window 5 not found")"},
      {"plugin:window|minimize", nlohmann::json::object(), false, false, R"("Window main not found")"},
      {"plugin:window|set_size", nlohmann::json::object(), false, false,
       R"("Command plugin:window|set_size not allowed")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump() + (c.window ? "" : ", window gone"));
    FakeBackend backend;
    ASSERT_TRUE(backend.build(settings_for("main")));
    backend.asked.clear();
    backend.window = c.window;
    std::vector<std::string> answers;
    ShellCall call{c.name, c.args, [&answers](bool ok, std::string json_text) {
                     answers.push_back((ok ? "ok " : "refused ") + json_text);
                   }};
    backend.window_call(call);
    EXPECT_EQ(answers, std::vector<std::string>{(c.ok ? "ok " : "refused ") + c.answer});
    EXPECT_EQ(backend.asked.size(), c.ok ? 1U : 0U);
  }
}

}  // namespace
}  // namespace quellmar
