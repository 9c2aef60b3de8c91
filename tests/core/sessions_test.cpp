/*
 * Checks start_session, pause_session, resume_session, stop_session and remove_session against a
 * workspace. Start checks run in a fixed order, so each error hides the ones after it. It also
 * checks how application names are normalised and validated, and how each state change clears the
 * last sample and appends its event. A last test pads the workspace to its soft size limit.
 */
#include "core/sessions.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "fixtures.h"

namespace quellmar {
namespace {

using testing::valid_brief;

// The one message for any bad application list. The range is written with an en dash.
constexpr const char* APPS =
    "Select 1\u201312 executable names, for example EXCEL.EXE or chrome.exe. Paths are not accepted.";

class Sessions : public ::testing::Test {
 protected:
  // The two brief ids differ only in case and number.
  Sessions() { workspace.data.briefs = {valid_brief("brief-1"), valid_brief("Brief-2")}; }

  // Titles are always captured here, and consent is given unless a test turns it off.
  std::expected<std::string, std::string> start(std::vector<std::string> apps = {"excel.exe"},
                                                std::string_view brief = "brief-1", bool consent = true) {
    return start_session(workspace, brief, apps, true, consent);
  }

  // Appends ended sessions, which count toward the session limit but do not block a start.
  void fill_with_stopped_sessions(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
      workspace.data.sessions.push_back(testing::stopped_session(testing::numbered("old-", k), valid_brief()));
  }

  Workspace workspace;
};

// The order is consent, running session, brief, session count, then application list. At 100
// sessions a missing brief is still reported first, and a bad app name hides behind the count
// until one session is removed.
TEST_F(Sessions, StartChecksInOrder) {
  ASSERT_TRUE(start());
  // consent first, even with a running session and a missing brief
  auto r = start({"excel.exe"}, "missing", false);
  EXPECT_EQ(r.error(), "Confirm the selected-app recording notice before starting.");
  r = start({"excel.exe"}, "missing");
  EXPECT_EQ(r.error(), "Stop the current session before starting another.");

  workspace.data.sessions.clear();
  fill_with_stopped_sessions(100);
  r = start({"excel.exe"}, "missing");
  EXPECT_EQ(r.error(), "Import and select a workflow brief first.");
  r = start({"bad path\\x.exe"});
  EXPECT_EQ(r.error(), "You have 100 sessions. Delete old sessions before recording another.");
  workspace.data.sessions.pop_back();
  r = start({"bad path\\x.exe"});
  EXPECT_EQ(r.error(), APPS);
}

// No case folding or trimming: only "Brief-2" matches exactly.
TEST_F(Sessions, BriefIdsCompareExactly) {
  for (const char* id : {"Brief-1", " brief-1", "brief-2"}) {
    auto r = start({"excel.exe"}, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), "Import and select a workflow brief first.");
  }
  EXPECT_TRUE(start({"excel.exe"}, "Brief-2"));
}

TEST_F(Sessions, StartBuildsTheNewSessionAtTheFront) {
  fill_with_stopped_sessions(1);
  // The three entries normalise to two distinct names.
  auto id = start({"EXCEL.EXE", " excel.exe ", "Chrome.exe"});
  ASSERT_TRUE(id) << id.error();
  const Session& s = workspace.data.sessions.front();
  EXPECT_EQ(s.id, *id);
  // The new id is 36 characters long.
  EXPECT_EQ(s.id.size(), 36u);
  EXPECT_EQ(s.brief, workspace.data.briefs[0]);
  EXPECT_EQ(s.status, "active");
  EXPECT_FALSE(s.stopped_at);
  EXPECT_TRUE(s.capture_titles);
  // Names are lowercased, trimmed, deduplicated and sorted.
  EXPECT_EQ(s.allowed_apps, (std::vector<std::string>{"chrome.exe", "excel.exe"}));
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0], (Event{s.started_at, "started", {}, {}}));
  EXPECT_FALSE(s.last_sample);
  EXPECT_EQ(workspace.data.sessions.size(), 2u);
  EXPECT_EQ(find_running_session(workspace), &s);
}

// APP0.EXE duplicates app0.exe, so the list counts as 12 and is accepted. Thirteen distinct names,
// or none, are refused. The sessions are cleared in between so the running session does not block
// the next start.
TEST_F(Sessions, TheApplicationListIsCountedAfterDuplicatesGo) {
  std::vector<std::string> twelve;
  for (int k = 0; k < 12; ++k) twelve.push_back(testing::numbered("app", k) + ".exe");
  std::vector<std::string> thirteen_as_twelve = twelve;
  thirteen_as_twelve.push_back("APP0.EXE");
  EXPECT_TRUE(start(thirteen_as_twelve));
  workspace.data.sessions.clear();
  std::vector<std::string> thirteen = twelve;
  thirteen.push_back("app12.exe");
  EXPECT_EQ(start(thirteen).error(), APPS);
  EXPECT_EQ(start({}).error(), APPS);
}

TEST(AppNames, NormaliseAndCheck) {
  // The trim removes the no-break space as well as ASCII white space.
  EXPECT_EQ(normalize_app_name("\u00A0 EXCEL.Exe\t\n"), "excel.exe");
  EXPECT_EQ(normalize_app_name("\u00C9DIT.EXE"), "\u00C9dit.exe");  // only ASCII letters change
  const struct {
    std::string name;
    bool invalid;
  } cases[] = {
      {"a.exe", false},
      {".exe", true},
      {"", true},
      {std::string(76, 'a') + ".exe", false},
      {std::string(77, 'a') + ".exe", true},
      {"my..app.exe", true},
      {"c:\\tools\\app.exe", true},
      {"dir/app.exe", true},
      {"my app.exe", true},
      {"\u00e9dit.exe", true},
      {"excel.exe.txt", true},
      {"Excel-2_0.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_invalid_app_name(c.name), c.invalid) << c.name;
  for (char32_t c : {U'a', U'Z', U'0', U'9', U'-', U'_', U'.'}) EXPECT_TRUE(is_app_name_char(c));
  for (char32_t c : {U' ', U'/', U'\\', U':', U'\u00e9', U'\0'}) EXPECT_FALSE(is_app_name_char(c));
}

// An entry of only spaces is refused, not dropped.
TEST_F(Sessions, AnEntryOfOnlyWhiteSpaceIsRefused) { EXPECT_EQ(start({"excel.exe", "  "}).error(), APPS); }

// Each of pause, resume and stop clears the last sample, so the next sample is always recorded.
// These events carry neither process nor title, and the stop event's time is stopped_at.
TEST_F(Sessions, PauseResumeAndStopMoveThroughTheStates) {
  EXPECT_EQ(pause_session(workspace).error(), "No session is running.");
  EXPECT_EQ(resume_session(workspace).error(), "No session is running.");
  EXPECT_EQ(stop_session(workspace).error(), "No session is running.");

  ASSERT_TRUE(start());
  Session& s = workspace.data.sessions.front();
  EXPECT_EQ(resume_session(workspace).error(), "This session is already running.");
  s.last_sample = LastSample{"excel.exe", {}};
  ASSERT_TRUE(pause_session(workspace));
  EXPECT_EQ(s.status, "paused");
  EXPECT_FALSE(s.last_sample);
  EXPECT_EQ(pause_session(workspace).error(), "This session is already paused.");
  s.last_sample = LastSample{"excel.exe", {}};
  ASSERT_TRUE(resume_session(workspace));
  EXPECT_EQ(s.status, "active");
  EXPECT_FALSE(s.last_sample);
  ASSERT_TRUE(pause_session(workspace));
  s.last_sample = LastSample{"excel.exe", {}};
  ASSERT_TRUE(stop_session(workspace));  // a paused session stops as well
  EXPECT_EQ(s.status, "stopped");
  EXPECT_FALSE(s.last_sample);
  ASSERT_TRUE(s.stopped_at);
  std::vector<std::string> kinds;
  for (const Event& e : s.events) {
    kinds.push_back(e.kind);
    EXPECT_FALSE(e.process);
    EXPECT_FALSE(e.title);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "paused", "resumed", "paused", "stopped"}));
  EXPECT_EQ(s.events.back().at, *s.stopped_at);
  EXPECT_EQ(find_running_session(workspace), nullptr);
}

// Two sessions share the id "old-0", and one remove takes both: 4 sessions become 2, then removing
// the interrupted "old-1" leaves only the running one.
TEST_F(Sessions, RemoveRefusesTheRunningSessionAndRemovesEndedOnes) {
  fill_with_stopped_sessions(2);
  workspace.data.sessions.push_back(testing::stopped_session("old-0", valid_brief()));
  workspace.data.sessions[1].status = "interrupted";
  auto id = start();
  ASSERT_TRUE(id);
  EXPECT_EQ(remove_session(workspace, *id).error(), "Stop this session before deleting it.");
  EXPECT_EQ(remove_session(workspace, "nope").error(), "Session not found.");
  ASSERT_TRUE(remove_session(workspace, "old-0"));
  ASSERT_TRUE(remove_session(workspace, "old-1"));
  ASSERT_EQ(workspace.data.sessions.size(), 1u);
  EXPECT_EQ(workspace.data.sessions[0].id, *id);
}

// The effort string pads the file form to exactly WORKSPACE_SOFT_LIMIT, because plain 'x'
// characters add one byte each with no escaping. Any new session would then pass the limit.
TEST_F(Sessions, StartRefusesWhenTheNewSessionPassesTheSoftLimit) {
  // Fill the workspace so that it ends exactly at the soft limit without the session.
  Brief filler = valid_brief("filler");
  workspace.data.briefs.push_back(filler);
  const std::size_t base = file_form_size(workspace.data);
  workspace.data.briefs.back().answers.effort = std::string(WORKSPACE_SOFT_LIMIT - base, 'x');
  ASSERT_EQ(file_form_size(workspace.data), WORKSPACE_SOFT_LIMIT);
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The local workspace is nearly full. Delete old sessions before starting another.");
}

}  // namespace
}  // namespace quellmar
