// Every change of the data gives the changed record a stamp it never had before and
// leaves every other record's stamp alone: whoever shows the data relies on it.
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/briefs.h"
#include "core/json_writer.h"
#include "core/recording.h"
#include "core/sessions.h"
#include "core/workspace.h"
#include "fixtures.h"
#include "workspace_fixture.h"

namespace quellmar {
namespace {

using testing::valid_brief;

// Two briefs and two sessions, the first one running, all stamped as a load stamps them.
Workspace stamped_workspace() {
  Workspace workspace;
  workspace.data.briefs = {valid_brief("brief-1"), valid_brief("brief-2")};
  workspace.data.sessions = {testing::stopped_session("old", valid_brief("brief-1"))};
  // mark_changed gives each record a distinct stamp, as a load does, before the session is
  // started.
  for (Brief& brief : workspace.data.briefs) mark_changed(workspace, brief);
  for (Session& session : workspace.data.sessions) mark_changed(workspace, session);
  // ADD_FAILURE rather than an ASSERT, since gtest's ASSERT macros can only be used in functions
  // returning void.
  if (!start_session(workspace, "brief-1", {"excel.exe"}, true, true)) ADD_FAILURE() << "no session";
  return workspace;
}

// Each record's stamp, by "brief " or "session " and its id.
std::map<std::string, std::uint64_t> stamps(const Workspace& workspace) {
  // The "brief " and "session " prefixes keep a brief and a session with the same id apart in one
  // map.
  std::map<std::string, std::uint64_t> out;
  for (const Brief& brief : workspace.data.briefs) out["brief " + brief.id] = brief.stamp.value;
  for (const Session& session : workspace.data.sessions) out["session " + session.id] = session.stamp.value;
  return out;
}

// The running session is the first one, as stamped_workspace sets it up.
std::string running_key(const Workspace& workspace) { return "session " + workspace.data.sessions.front().id; }

std::string import_json(const std::string& id, const std::string& title) {
  Brief brief = valid_brief(id);
  brief.title = title;
  return write_compact(brief);
}

TEST(ChangeStamps, EachChangeStampsExactlyTheRecordItChanged) {
  struct Case {
    const char* change;
    std::function<bool(Workspace&)> run;
    std::string restamped;  // "running" for the running session
  };
  const std::vector<Case> cases = {
      {"import of a new brief", [](Workspace& w) { return import_brief_text(w, import_json("brief-3", "New")).has_value(); },
       "brief brief-3"},
      {"import replacing a brief", [](Workspace& w) { return import_brief_text(w, import_json("brief-2", "Again")).has_value(); },
       "brief brief-2"},
      {"pause", [](Workspace& w) { return pause_session(w).has_value(); }, "running"},
      {"stop", [](Workspace& w) { return stop_session(w).has_value(); }, "running"},
      {"a recorded sample", [](Workspace& w) { return record_sample(w, "excel.exe", "Book1", "2026-10-04T12:00:00Z"); },
       "running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Workspace workspace = stamped_workspace();
    // "running" is turned into a key only after the workspace exists, because the running
    // session's id comes from start_session.
    const std::string restamped = c.restamped == "running" ? running_key(workspace) : c.restamped;
    auto before = stamps(workspace);
    // Every stamp present before the change is at most this revision, so a stamp above it must be
    // new.
    const std::uint64_t revision = workspace.revision;
    ASSERT_TRUE(c.run(workspace));
    for (const auto& [key, stamp] : stamps(workspace)) {
      if (key == restamped) {
        // For an import of a new brief this key exists only after the change, so a fresh stamp is
        // the only way to pass.
        EXPECT_GT(stamp, revision) << key << " kept an old stamp";
      } else {
        EXPECT_EQ(stamp, before[key]) << key << " was stamped without a change";
      }
    }
  }
}

TEST(ChangeStamps, ASampleLikeTheLastOneAndARefusedChangeStampNothing) {
  Workspace workspace = stamped_workspace();
  ASSERT_TRUE(record_sample(workspace, "excel.exe", "Book1", "2026-10-04T12:00:00Z"));
  const auto before = stamps(workspace);
  // The same app and title a second later is no change: it returns false and must stamp nothing.
  EXPECT_FALSE(record_sample(workspace, "excel.exe", "Book1", "2026-10-04T12:00:01Z"));
  EXPECT_FALSE(resume_session(workspace));  // already running
  // The running session cannot be removed, so this is refused too.
  EXPECT_FALSE(remove_session(workspace, workspace.data.sessions.front().id));
  EXPECT_EQ(stamps(workspace), before);
}

TEST(ChangeStamps, RemovalsMoveTheRevisionAndLeaveTheOthersStamps) {
  Workspace workspace = stamped_workspace();
  const std::uint64_t revision = workspace.revision;
  ASSERT_TRUE(remove_brief(workspace, "brief-2"));
  EXPECT_GT(workspace.revision, revision);
  ASSERT_TRUE(remove_session(workspace, "old"));
  // Each removal moves the revision on by at least one; brief-1 and the running session are the
  // two records left.
  EXPECT_GT(workspace.revision, revision + 1);
  EXPECT_EQ(stamps(workspace).size(), 2u);
}

TEST(ChangeStamps, StampsAreNoPartOfARecordsValue) {
  Brief a = valid_brief("brief-1");
  Brief b = a;
  // A different stamp still leaves the briefs equal and their written JSON the same.
  b.stamp.value = 7;
  EXPECT_EQ(a, b);
  EXPECT_EQ(write_compact(a), write_compact(b));
}

class LoadedStamps : public testing::WorkspaceFile {};

TEST_F(LoadedStamps, EveryLoadedRecordHasAStampOfItsOwn) {
  Workspace saved{root(), {}};
  saved.data.briefs = {valid_brief("brief-1"), valid_brief("brief-2")};
  saved.data.sessions = {testing::stopped_session("a", valid_brief()), testing::stopped_session("b", valid_brief())};
  // Saved as active, this session is left running in the file, so the load handles it as a running
  // session.
  saved.data.sessions[1].status = "active";  // left running: marked at the load
  std::filesystem::create_directories(root());
  ASSERT_TRUE(save_workspace(saved));
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<std::uint64_t> seen;
  for (const auto& [key, stamp] : stamps(*loaded)) seen.push_back(stamp);
  std::sort(seen.begin(), seen.end());
  // After sorting, any two records with the same stamp sit side by side, which adjacent_find
  // finds.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two records share a stamp";
  EXPECT_NE(seen.front(), 0u) << "a record was never stamped";
  // No loaded stamp may be above the revision the load ended with.
  EXPECT_LE(seen.back(), loaded->revision);
}

}  // namespace
}  // namespace quellmar
