/*
 * Tests the load and save of the workspace file under the fixture's root(), file() and pending()
 * paths. Load creates a missing root and may leave the file as it found it. Save first writes the
 * pending file and then commits it over the file, checking the size against a limit. The cases
 * cover round trips, the soft and hard size limits, unreadable files that are kept with the
 * parser's cause, and running sessions that load marks interrupted.
 */
#include "core/workspace.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "workspace_fixture.h"

namespace quellmar {
namespace {

using namespace quellmar::testing;

// Loading only creates the folder, so a root that is never saved gets no file.
TEST_F(WorkspaceFile, AMissingRootIsCreatedAndNothingIsWrittenUntilTheFirstSave) {
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_EQ(loaded->data, Data{});
  EXPECT_EQ(loaded->root, root());
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(save_workspace(*loaded));
  // The first save writes the keys in the order briefs then sessions, indented by two spaces, with
  // no final newline.
  EXPECT_EQ(read_bytes(file()), "{\n  \"briefs\": [],\n  \"sessions\": []\n}");
  EXPECT_FALSE(fs::exists(pending()));
}

TEST_F(WorkspaceFile, SavedDataLoadsBack) {
  Workspace w{root(), Data{{testing::valid_brief()}, {testing::stopped_session("s", testing::valid_brief())}}};
  fs::create_directories(root());
  ASSERT_TRUE(save_workspace(w));
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->data, w.data);
}

TEST_F(WorkspaceFile, OpensAFileAtTheHardLimitAndRefusesOneByteMore) {
  fs::create_directories(root());
  // The hard limit is inclusive: a file of exactly WORKSPACE_HARD_LIMIT bytes opens, and one of
  // WORKSPACE_HARD_LIMIT + 1 bytes is refused.
  write_bytes(file(), write_file_form(data_of_size(WORKSPACE_HARD_LIMIT)));
  EXPECT_TRUE(load_workspace(root()));
  write_bytes(file(), write_file_form(data_of_size(WORKSPACE_HARD_LIMIT + 1)));
  expect_load_fails("The local workspace is too large to open safely.");
}

TEST_F(WorkspaceFile, UnreadableFilesArePreserved) {
  fs::create_directories(root());
  // Each parser cause is passed through after "It has been preserved: ", so the message shows
  // where parsing stopped.
  const struct {
    std::string bytes;
    std::string cause;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"briefs\":[],\"sessions\":[]}", "expected value at line 1 column 1"},
      {"{\"briefs\":[],\"sessions\":[]}\n}", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) {
    write_bytes(file(), c.bytes);
    expect_load_fails("The local workspace could not be read. It has been preserved: " + c.cause);
  }
}

// With no running session, load does not rewrite the file, so the unknown keys and the brief
// written as an array stay on disk byte for byte.
TEST_F(WorkspaceFile, AFileWithoutRunningSessionsIsNotRewrittenAtLoad) {
  fs::create_directories(root());
  const std::string text = R"({"briefs":[],"sessions":[{"id":"s","brief":[1,"b","t","c","draft","adaptive-guide",{},[],[]],)"
                           R"("startedAt":"t0","stoppedAt":"t1","status":"stopped","allowedApps":[],"captureTitles":false,)"
                           R"("events":[],"unknown":1}],"extra":true})";
  write_bytes(file(), text);
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(read_bytes(file()), text);
}

// Both paused and active sessions count as running, and only they are changed at load; stopped and
// interrupted sessions come back equal to what was saved.
TEST_F(WorkspaceFile, RunningSessionsAreMarkedInterruptedAndSaved) {
  Workspace w{root(), {}};
  fs::create_directories(root());
  Session paused = testing::stopped_session("paused", testing::valid_brief());
  paused.status = "paused";
  paused.stopped_at.reset();
  Session active = paused;
  active.id = "active";
  active.status = "active";
  Session stopped = testing::stopped_session("stopped", testing::valid_brief());
  Session interrupted = stopped;
  interrupted.id = "interrupted";
  interrupted.status = "interrupted";
  w.data.sessions = {paused, stopped, active, interrupted};
  ASSERT_TRUE(save_workspace(w));

  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  for (int k : {0, 2}) {
    const Session& s = loaded->data.sessions[k];
    EXPECT_EQ(s.status, "interrupted");
    ASSERT_TRUE(s.stopped_at);
    // One interrupted event is added after the helper's events, giving three, and it carries no
    // process and no title.
    EXPECT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events.back().kind, "interrupted");
    EXPECT_FALSE(s.events.back().process);
    EXPECT_FALSE(s.events.back().title);
    EXPECT_FALSE(s.last_sample);
  }
  EXPECT_EQ(loaded->data.sessions[1], stopped);
  EXPECT_EQ(loaded->data.sessions[3], interrupted);
  // Marking the sessions makes load save the file again, in the same form write_file_form
  // produces.
  EXPECT_EQ(read_bytes(file()), write_file_form(loaded->data));
}

// The unpadded file size is measured first, so padding effort with WORKSPACE_HARD_LIMIT - 50 -
// size plain 'x' bytes makes the file exactly 50 bytes under the limit. Marking the session then
// pushes it past the limit.
TEST_F(WorkspaceFile, MarkingThatPassesTheHardLimitFailsTheLoadAndKeepsTheFile) {
  fs::create_directories(root());
  Session running = testing::stopped_session("s", testing::valid_brief());
  running.status = "active";
  running.stopped_at.reset();
  Data data{{testing::valid_brief()}, {running}};
  // The marking adds a time and an event, well over 50 bytes.
  data.briefs[0].answers.effort = std::string(WORKSPACE_HARD_LIMIT - 50 - file_form_size(data), 'x');
  const std::string text = write_file_form(data);
  ASSERT_EQ(text.size(), WORKSPACE_HARD_LIMIT - 50);
  write_bytes(file(), text);
  expect_load_fails(NEARLY_FULL);
}

// save_workspace_soft checks against the soft limit, and a refusal leaves both the file and the
// pending path untouched.
TEST_F(WorkspaceFile, SavesUpToTheLimitAndRefusesOneByteMoreWithoutTouchingTheFiles) {
  fs::create_directories(root());
  Workspace w{root(), data_of_size(WORKSPACE_SOFT_LIMIT)};
  ASSERT_TRUE(save_workspace_soft(w));
  const std::string saved = read_bytes(file());
  EXPECT_EQ(saved.size(), WORKSPACE_SOFT_LIMIT);

  w.data = data_of_size(WORKSPACE_SOFT_LIMIT + 1);
  auto refused = save_workspace_soft(w);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NEARLY_FULL);
  EXPECT_EQ(read_bytes(file()), saved);
  EXPECT_FALSE(fs::exists(pending()));

  EXPECT_TRUE(save_workspace(w));  // the hard limit lets it through
  w.data = data_of_size(WORKSPACE_HARD_LIMIT + 1);
  // save_workspace_checked takes the limit to check against, which is inclusive: data one byte
  // over is refused at WORKSPACE_HARD_LIMIT and accepted at WORKSPACE_HARD_LIMIT + 1.
  EXPECT_EQ(save_workspace_checked(w, WORKSPACE_HARD_LIMIT).error(), NEARLY_FULL);
  EXPECT_TRUE(save_workspace_checked(w, WORKSPACE_HARD_LIMIT + 1));
}

// A stale pending file is neither read nor removed by load; the next save overwrites it and then
// commits it away.
TEST_F(WorkspaceFile, ALeftOverPendingFileIsIgnoredAndReplaced) {
  fs::create_directories(root());
  write_bytes(pending(), "garbage that is never read");
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(read_bytes(pending()), "garbage that is never read");
  ASSERT_TRUE(save_workspace(*loaded));
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_EQ(read_bytes(file()), write_file_form(Data{}));
}

TEST_F(WorkspaceFile, FailedSavesReportWhereTheyStopped) {
  fs::create_directories(root());
  Workspace w{root(), Data{}};
  ASSERT_TRUE(save_workspace(w));
  const std::string before = read_bytes(file());
  w.data.briefs.push_back(testing::valid_brief());

  // A folder at the pending path makes the first step fail, so the message starts with "Could not
  // save" and the file keeps its old bytes.
  fs::create_directory(pending());
  EXPECT_TRUE(save_workspace(w).error().starts_with("Could not save local data: ")) << save_workspace(w).error();
  EXPECT_EQ(read_bytes(file()), before);
  fs::remove(pending());

  fs::remove(file());
  // A folder at the file path lets the pending write succeed but makes the commit fail.
  fs::create_directories(file() / "inside");
  EXPECT_TRUE(save_workspace(w).error().starts_with("Could not commit local data: ")) << save_workspace(w).error();
  EXPECT_EQ(read_bytes(pending()), write_file_form(w.data));  // the complete pending file remains
}

}  // namespace
}  // namespace quellmar
