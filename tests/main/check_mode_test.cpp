// The check run's native side: finish_qa, the result file and the setup step.
#include <fstream>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "main/app_setup.h"
#include "main/check_mode.h"
#include "main/observation_loop.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

// Two separate temp roots keep the workspace, where the qa.completed marker goes, apart from the
// folder that receives the result file. The app is opened in check mode.
class CheckMode : public ::testing::Test {
 protected:
  testing::TempRoot root;
  testing::TempRoot temp;
  std::shared_ptr<AppState> app = testing::open_app(root.path(), true);
  ai::AiState ai;

  // The page's sequence: import, start, one focus sample, pause, resume, stop.
  std::string run_sequence(bool stop = true) {
    std::string id = testing::prepare(*app, ai, true);
    EXPECT_EQ(run_observation_cycle(*app, empty_sample_source()), CycleOutcome::recorded);
    EXPECT_TRUE(invoke(*app, ai, "pause_observation").ok);
    EXPECT_TRUE(invoke(*app, ai, "resume_observation").ok);
    if (stop) {
      EXPECT_TRUE(invoke(*app, ai, "stop_observation").ok);
    }
    return id;
  }
  [[nodiscard]] fs::path marker() const { return root.path() / "qa.completed"; }
  [[nodiscard]] fs::path result() const { return temp.path() / "quellmar-qa-result.json"; }
};

// A passing finish_qa resolves to null and writes the fixed marker text into the workspace root.
TEST_F(CheckMode, FinishQaPassesAfterTheWholeSequenceAndLeavesTheMarker) {
  run_sequence();
  auto reply = invoke(*app, ai, "finish_qa");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, "null");
  EXPECT_EQ(testing::read_file(marker()), "synthetic-native-ui-pass");
}

// The same message covers every shortfall: a session still running, an export left behind, and no
// session at all. None of these writes the marker.
TEST_F(CheckMode, FinishQaRefusesAnIncompleteSequenceAndWritesNothing) {
  const std::string incomplete = "The native UI lifecycle or export/delete QA did not complete.";
  run_sequence(false);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "still running";
  ASSERT_TRUE(invoke(*app, ai, "stop_observation").ok);
  // The session id is read through the workspace lock, whose lock() result must hold a value here.
  const std::string id = app->workspace.lock().value()->data.sessions.front().id;
  ASSERT_TRUE(invoke(*app, ai, "save_export", {{"id", id}}).ok);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "an export is left";
  ASSERT_TRUE(invoke(*app, ai, "delete_session", {{"id", id}}).ok);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "no session";
  EXPECT_FALSE(fs::exists(marker()));
}

// Without the observation cycle there are only four events, so the check fails; a second full run
// passes the event count but leaves two sessions.
TEST_F(CheckMode, FinishQaWantsFiveEventsAndExactlyOneSession) {
  testing::prepare(*app, ai, true);
  ASSERT_TRUE(invoke(*app, ai, "pause_observation").ok);
  ASSERT_TRUE(invoke(*app, ai, "resume_observation").ok);
  ASSERT_TRUE(invoke(*app, ai, "stop_observation").ok);
  EXPECT_FALSE(invoke(*app, ai, "finish_qa").ok) << "four events";
  run_sequence();
  EXPECT_FALSE(invoke(*app, ai, "finish_qa").ok) << "two sessions";
  EXPECT_FALSE(fs::exists(marker()));
}

// Outside check mode, finish_qa is refused and write_qa_result writes neither the result nor the
// marker.
TEST_F(CheckMode, OutsideCheckModeFinishQaIsRefusedAndNoResultIsWritten) {
  auto normal = testing::open_app(root.path(), false);
  EXPECT_EQ(invoke(*normal, ai, "finish_qa").error(), "Synthetic QA mode is required.");
  write_qa_result(*normal, temp.path());
  EXPECT_FALSE(fs::exists(result()));
  EXPECT_FALSE(fs::exists(marker()));
}

// The result is one line with keys in alphabetical order; the root is written as an escaped JSON
// string.
TEST_F(CheckMode, TheResultFileReportsAPassOnOneLineInKeyOrder) {
  run_sequence();
  ASSERT_TRUE(invoke(*app, ai, "finish_qa").ok);
  write_qa_result(*app, temp.path());
  const std::string expected = "{\"briefs\":1,\"events\":5,\"exportsRemainingAfterDelete\":0,\"passed\":true,"
                               "\"qaMode\":true,\"realForegroundApiUsed\":false,\"root\":" +
                               nlohmann::json(root.path().string()).dump() + ",\"sessions\":1,\"stopped\":true}";
  EXPECT_EQ(testing::read_file(result()), expected);
}

// An empty workspace counts as stopped, since nothing is running, but still fails on zero sessions
// and zero events.
TEST_F(CheckMode, TheResultFileOfAnEmptyWorkspaceFails) {
  write_qa_result(*app, temp.path());
  auto written = nlohmann::json::parse(testing::read_file(result()));
  EXPECT_EQ(written["sessions"], 0);
  EXPECT_EQ(written["events"], 0);
  EXPECT_EQ(written["stopped"], true);
  EXPECT_EQ(written["passed"], false);
}

// A marker written before a later session does not pass. The counts follow the newer session
// alone: its single start event and its running state.
TEST_F(CheckMode, AMarkerFromBeforeASecondSessionDoesNotPass) {
  run_sequence();
  ASSERT_TRUE(invoke(*app, ai, "finish_qa").ok);
  ASSERT_TRUE(invoke(*app, ai, "start_observation",
                     {{"briefId", "brief-1"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}, {"consent", true}})
                  .ok);
  write_qa_result(*app, temp.path());
  auto written = nlohmann::json::parse(testing::read_file(result()));
  EXPECT_EQ(written["passed"], false);
  EXPECT_EQ(written["sessions"], 2);
  EXPECT_EQ(written["events"], 1) << "the newer session's events alone";
  EXPECT_EQ(written["stopped"], false);
}

// With the lock poisoned, finish_qa reports busy and no result file is written.
TEST_F(CheckMode, APoisonedWorkspaceLockWritesNoResult) {
  run_sequence();
  testing::poison(app->workspace);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), "Workspace is busy.");
  write_qa_result(*app, temp.path());
  EXPECT_FALSE(fs::exists(result()));
}

// A shell stand-in that remembers what it was asked.
struct RecordingControl final : AppControl {
  // hide_result sets what hide_window returns, so a test can make the hide fail.
  bool hide_result = true;
  std::vector<std::string> hidden;
  void request_exit(int) override {}
  bool hide_window(std::string_view label) override {
    hidden.emplace_back(label);
    return hide_result;
  }
};

// The same app is set up twice; the second time the hide fails, and setup_app returns an error.
TEST(SetupStep, InCheckModeHidesTheMainWindowAndAFailedHideFailsTheStep) {
  testing::TempRoot root;
  auto app = testing::open_app(root.path(), true);
  auto control = std::make_shared<RecordingControl>();
  EXPECT_TRUE(setup_app(app, control, true, empty_sample_source()).has_value());
  EXPECT_EQ(control->hidden, std::vector<std::string>{"main"});

  control->hide_result = false;
  auto failed = setup_app(app, control, true, empty_sample_source());
  EXPECT_FALSE(failed.has_value());
}

TEST(SetupStep, OutsideCheckModeHidesNothing) {
  testing::TempRoot root;
  auto app = testing::open_app(root.path(), false);
  auto control = std::make_shared<RecordingControl>();
  EXPECT_TRUE(setup_app(app, control, false, empty_sample_source()).has_value());
  EXPECT_TRUE(control->hidden.empty());
}

}  // namespace
}  // namespace quellmar
