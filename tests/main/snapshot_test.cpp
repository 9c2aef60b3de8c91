// The snapshot reuses each record's text until the record changes: after any sequence of
// commands and observation cycles, successful or rolled back, it still says exactly what
// the data says, and the page receives only what changed.
#include <functional>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/json_writer.h"
#include "main/observation_loop.h"
#include "main/snapshot.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

// An app opened on a temporary root, plus a sampler whose title follows the title counter: the
// same counter gives the same sample twice, and incrementing it makes the next cycle see a new
// window.
class SnapshotReuse : public ::testing::Test {
 protected:
  testing::TempRoot root;
  std::shared_ptr<AppState> app = testing::open_app(root.path());
  ai::AiState ai;
  int title = 0;
  // The allowed list and the title flag are ignored; every call reports excel.exe with "Book N"
  // for the current counter.
  SampleSource sampler = [this](const std::vector<std::string>&, bool) {
    return ForegroundSample{.process = "excel.exe", .title = "Book " + std::to_string(title)};
  };

  // The data as the workspace holds it now, written afresh.
  nlohmann::json data_now() {
    // A parsed copy of freshly written data, so the comparison never goes through the snapshot's
    // reused record text.
    auto workspace = app->workspace.lock();
    return nlohmann::json::parse(write_compact((*workspace)->data));
  }
  Snapshot taken() {
    auto snap = snapshot(*app);
    // EXPECT rather than ASSERT because the helper returns a value; on failure an empty Snapshot
    // comes back, so the callers' size checks fail instead of indexing into nothing.
    EXPECT_TRUE(snap) << snap.error();
    return snap ? *snap : Snapshot{};
  }
  // A directory at the pending name makes the next save fail, as the other suites show with "Could
  // not save local data"; removing it lets saves succeed again.
  void fail_saves(bool fail) {
    if (fail) {
      fs::create_directory(root.path() / "workspace.pending.json");
    } else {
      fs::remove(root.path() / "workspace.pending.json");
    }
  }
};

TEST_F(SnapshotReuse, EverySnapshotSaysWhatTheDataSaysAfterAnyChangeOrRollback) {
  // The steps run in this order and each relies on what came before: start needs brief-1, the
  // replacing import reuses the id brief-1, and removing the session needs it stopped.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"import", [&] { invoke(*app, ai, "import_brief", {{"json", testing::brief_json("brief-1")}}); }},
      {"a second import", [&] { invoke(*app, ai, "import_brief", {{"json", testing::brief_json("brief-2", "Other")}}); }},
      {"a replacing import", [&] { invoke(*app, ai, "import_brief", {{"json", testing::brief_json("brief-1", "New")}}); }},
      {"start", [&] {
         invoke(*app, ai, "start_observation",
                {{"briefId", "brief-1"}, {"allowedApps", {"excel.exe"}}, {"captureTitles", true}, {"consent", true}});
       }},
      {"a recorded sample", [&] { run_observation_cycle(*app, sampler); }},
      {"an unchanged sample", [&] { run_observation_cycle(*app, sampler); }},
      {"a sample whose save fails", [&] {
         // The title changes first, so the cycle has a new sample to record and the failing save
         // forces a rollback instead of skipping an unchanged sample.
         ++title;
         fail_saves(true);
         run_observation_cycle(*app, sampler);
         fail_saves(false);
       }},
      {"resume", [&] { invoke(*app, ai, "resume_observation"); }},
      {"a pause whose save fails", [&] {
         fail_saves(true);
         invoke(*app, ai, "pause_observation");
         fail_saves(false);
       }},
      {"another sample", [&] {
         ++title;
         run_observation_cycle(*app, sampler);
       }},
      {"stop", [&] { invoke(*app, ai, "stop_observation"); }},
      {"removal of a brief", [&] { invoke(*app, ai, "delete_brief", {{"id", "brief-2"}}); }},
      {"removal of the session", [&] {
         // The session id is generated by start_observation, so it is read from the data; by now
         // it is the only session.
         const std::string id = data_now()["sessions"][0]["id"];
         invoke(*app, ai, "delete_session", {{"id", id}});
       }},
  };
  for (const auto& [name, step] : steps) {
    // Names the step in any failure reported inside this iteration.
    SCOPED_TRACE(name);
    step();
    // A record whose reused text was not refreshed after a change, or was refreshed wrongly after
    // a rollback, would make the two differ.
    EXPECT_EQ(invoke(*app, ai, "snapshot").value()["data"], data_now());
  }
}

TEST_F(SnapshotReuse, AnUnchangedRecordKeepsItsTextAndAChangedOneIsWrittenAgain) {
  testing::prepare(*app, ai, true);
  const Snapshot before = taken();
  ASSERT_EQ(before.briefs.size(), 1u);
  ASSERT_EQ(before.sessions.size(), 1u);
  // The sampler's first sample differs from the session's state, so the cycle records it.
  ASSERT_EQ(run_observation_cycle(*app, sampler), CycleOutcome::recorded);
  const Snapshot after = taken();
  // json is compared as a handle here, not as text: equality means the brief's existing text was
  // handed back rather than written again.
  EXPECT_EQ(after.briefs[0].json, before.briefs[0].json) << "the brief was written again";
  EXPECT_NE(after.sessions[0].stamp, before.sessions[0].stamp);
  // Compares the text itself: the recorded sample must show in the session's new text.
  EXPECT_NE(*after.sessions[0].json, *before.sessions[0].json);
  // A second snapshot with nothing in between must return the very same session text handle.
  EXPECT_EQ(taken().sessions[0].json, after.sessions[0].json) << "nothing changed, yet the session was written";
}

TEST_F(SnapshotReuse, TheWholeTextAndTheTextInPiecesAreTheSame) {
  testing::prepare(*app, ai, true);
  const Snapshot snap = taken();
  const std::string whole = snapshot_json(snap);
  // The pieced form must join into the same bytes as the whole text, and its reported size must
  // match that text's length.
  EXPECT_EQ(snapshot_pieces(snap).text(), whole);
  EXPECT_EQ(snapshot_pieces(snap).text_size(), whole.size());
  const nlohmann::json value = nlohmann::json::parse(whole);
  EXPECT_EQ(value["storagePath"], root.path().string());
  EXPECT_TRUE(value["observerError"].is_null());
  EXPECT_EQ(value["qaMode"], false);
  int pieces = 0;
  // Only records travel as pieces; with one brief and one session from prepare, exactly two pieces
  // are visited.
  snapshot_pieces(snap).for_each_piece([&](const std::string&, const std::string&) { ++pieces; });
  EXPECT_EQ(pieces, 2) << "the brief and the session each travel as a piece";
}

}  // namespace
}  // namespace quellmar
