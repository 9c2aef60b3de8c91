// The check run's native side: finish_qa, the result file and the setup step.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "main/app_setup.h"
#include "main/check_mode.h"
#include "main/observation_loop.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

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

TEST_F(CheckMode, FinishQaPassesAfterTheWholeSequenceAndLeavesTheMarker) {
  run_sequence();
  auto reply = invoke(*app, ai, "finish_qa");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, "null");
  EXPECT_EQ(testing::read_file(marker()), "synthetic-native-ui-pass");
}

TEST_F(CheckMode, FinishQaRefusesAnIncompleteSequenceAndWritesNothing) {
  const std::string incomplete = "The native UI lifecycle or export/delete QA did not complete.";
  run_sequence(false);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "still running";
  ASSERT_TRUE(invoke(*app, ai, "stop_observation").ok);
  const std::string id = app->workspace.lock().value()->data.sessions.front().id;
  ASSERT_TRUE(invoke(*app, ai, "save_export", {{"id", id}}).ok);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "an export is left";
  ASSERT_TRUE(invoke(*app, ai, "delete_session", {{"id", id}}).ok);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), incomplete) << "no session";
  EXPECT_FALSE(fs::exists(marker()));
}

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

TEST_F(CheckMode, OutsideCheckModeFinishQaIsRefusedAndNoResultIsWritten) {
  auto normal = testing::open_app(root.path(), false);
  EXPECT_EQ(invoke(*normal, ai, "finish_qa").error(), "Synthetic QA mode is required.");
  write_qa_result(*normal, temp.path());
  EXPECT_FALSE(fs::exists(result()));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(CheckMode, TheResultFileReportsAPassOnOneLineInKeyOrder) {
  run_sequence();
  ASSERT_TRUE(invoke(*app, ai, "finish_qa").ok);
  write_qa_result(*app, temp.path());
  const std::string expected = "{\"briefs\":1,\"events\":5,\"exportsRemainingAfterDelete\":0,\"passed\":true,"
                               "\"qaMode\":true,\"realForegroundApiUsed\":false,\"root\":" +
                               nlohmann::json(root.path().string()).dump() + ",\"sessions\":1,\"stopped\":true}";
  EXPECT_EQ(testing::read_file(result()), expected);
}

// The temporary folder is everyone's: what another account put there is never written through,
// handed on or removed, and the result that replaces a planted one is the saving account's alone.
TEST_F(CheckMode, TheResultReplacesAPlantedFileAsItsSaversAloneAndTouchesNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another account's file needs root";
  run_sequence();
  ASSERT_TRUE(invoke(*app, ai, "finish_qa").ok);
  fs::permissions(temp.path(), static_cast<fs::perms>(01777));
  constexpr uid_t SOMEONE = 64302;
  const fs::path aimed_at = temp.path() / "someone-elses.txt";
  std::ofstream(aimed_at) << "kept";
  std::ofstream(result()) << "planted";
  std::ofstream(temp.path() / "quellmar-qa-result.pending.json") << "planted too";
  fs::create_symlink(aimed_at, temp.path() / "quellmar-qa-result.json.pending");
  for (const char* name : {"someone-elses.txt", "quellmar-qa-result.json", "quellmar-qa-result.pending.json"}) {
    ASSERT_EQ(::chown((temp.path() / name).c_str(), SOMEONE, SOMEONE), 0);
    ASSERT_EQ(::chmod((temp.path() / name).c_str(), 0666), 0);
  }
  ASSERT_EQ(::lchown((temp.path() / "quellmar-qa-result.json.pending").c_str(), SOMEONE, SOMEONE), 0);

  write_qa_result(*app, temp.path());
  EXPECT_NE(testing::read_file(result()).find("\"passed\":true"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(result().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testing::read_file(aimed_at), "kept");
  EXPECT_EQ(testing::read_file(temp.path() / "quellmar-qa-result.pending.json"), "planted too");
  EXPECT_TRUE(fs::is_symlink(temp.path() / "quellmar-qa-result.json.pending"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"someone-elses.txt", "quellmar-qa-result.json",
                                          "quellmar-qa-result.pending.json", "quellmar-qa-result.json.pending"}));
}

TEST_F(CheckMode, TheResultFileOfAnEmptyWorkspaceFails) {
  write_qa_result(*app, temp.path());
  auto written = nlohmann::json::parse(testing::read_file(result()));
  EXPECT_EQ(written["sessions"], 0);
  EXPECT_EQ(written["events"], 0);
  EXPECT_EQ(written["stopped"], true);
  EXPECT_EQ(written["passed"], false);
}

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

TEST_F(CheckMode, APoisonedWorkspaceLockWritesNoResult) {
  run_sequence();
  testing::poison(app->workspace);
  EXPECT_EQ(invoke(*app, ai, "finish_qa").error(), "Workspace is busy.");
  write_qa_result(*app, temp.path());
  EXPECT_FALSE(fs::exists(result()));
}

// A shell stand-in that remembers what it was asked.
struct RecordingControl final : AppControl {
  bool hide_result = true;
  std::vector<std::string> hidden;
  void request_exit(int) override {}
  bool hide_window(std::string_view label) override {
    hidden.emplace_back(label);
    return hide_result;
  }
};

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
