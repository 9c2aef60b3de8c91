// The close request: the running session is stopped and saved, or left for the next start.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "main/app_setup.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

// file_text reads workspace.json byte for byte, so a comparison catches any rewrite, even one that
// changes only formatting.
class WindowClose : public ::testing::Test {
 protected:
  testing::TempRoot root;
  std::shared_ptr<AppState> app = testing::open_app(root.path());
  ai::AiState ai;
  [[nodiscard]] std::string file_text() const { return testing::read_file(root.path() / "workspace.json"); }
};

TEST_F(WindowClose, WithoutARunningSessionNothingChangesOnDisk) {
  // false leaves no session running, so closing has nothing to stop or save.
  testing::prepare(*app, ai, false);
  const std::string before = file_text();
  on_close_requested(*app, ai);
  EXPECT_EQ(file_text(), before);
}

TEST_F(WindowClose, APausedSessionIsStoppedAndSaved) {
  testing::prepare(*app, ai, true);
  ASSERT_TRUE(invoke(*app, ai, "pause_observation").ok);
  on_close_requested(*app, ai);
  auto saved = nlohmann::json::parse(file_text())["sessions"][0];
  EXPECT_EQ(saved["status"], "stopped");
  EXPECT_EQ(saved["events"].back()["kind"], "stopped");
  // The stop event and the session's stoppedAt carry the same time.
  EXPECT_EQ(saved["events"].back()["at"], saved["stoppedAt"]);
}

TEST_F(WindowClose, AFailedSaveRollsMemoryBackAndLeavesTheFileForTheNextStart) {
  testing::prepare(*app, ai, true);
  const std::string before = file_text();
  // A directory at the pending name makes the close's save fail.
  fs::create_directory(root.path() / "workspace.pending.json");
  on_close_requested(*app, ai);
  EXPECT_EQ(file_text(), before);
  // The failed save leaves memory rolled back, with the session still active.
  EXPECT_EQ(app->workspace.lock().value()->data.sessions.front().status, "active");

  fs::remove(root.path() / "workspace.pending.json");
  auto reopened = testing::open_app(root.path());
  // The file still holds the session as active; reopening it reports the session as interrupted.
  EXPECT_EQ(reopened->workspace.lock().value()->data.sessions.front().status, "interrupted");
}

TEST_F(WindowClose, APoisonedLockStopsNothing) {
  testing::prepare(*app, ai, true);
  const std::string before = file_text();
  // With the workspace lock poisoned, closing cannot take the lock and must leave the file as it
  // was.
  testing::poison(app->workspace);
  on_close_requested(*app, ai);
  EXPECT_EQ(file_text(), before);
}

}  // namespace
}  // namespace quellmar
