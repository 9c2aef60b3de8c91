/*
 * Checks record_sample: each change in the allowed foreground process, or in its title, appends a
 * "focus" event. A process outside the list, or none at all, appends one "scope-gap" until the
 * sample changes. Process names match in lowercase. The return value tells whether the workspace
 * changed. At MAX_SESSION_EVENTS the next sample stops the session with a "limit-reached" event.
 * sample_rollback taken before a sample, then passed to roll_back_sample, restores the data
 * exactly. A last test covers truncate_title.
 */
#include "core/recording.h"

#include <gtest/gtest.h>

#include "core/sessions.h"
#include "fixtures.h"

namespace quellmar {
namespace {

class Recording : public ::testing::Test {
 protected:
  // Starts with consent given, excel.exe and chrome.exe allowed. Tests that expect a running
  // session call this first.
  void start(bool capture_titles) {
    workspace.data.briefs = {testing::valid_brief()};
    ASSERT_TRUE(start_session(workspace, "brief-1", {"excel.exe", "chrome.exe"}, capture_titles, true));
  }
  // The newest session is at the front.
  Session& session() { return workspace.data.sessions.front(); }
  // The default time "t" is used only where no event is expected, so it never shows in the checks.
  bool sample(std::optional<std::string_view> process, std::optional<std::string_view> title = std::nullopt,
              std::string_view now = "t") {
    return record_sample(workspace, process, title, now);
  }
  Workspace workspace;
};

// The test walks through each kind of change, from first focus to gaps and back.
TEST_F(Recording, AppendsOnlyWhenTheSampleChanges) {
  start(true);
  EXPECT_TRUE(sample("EXCEL.EXE", "Book1", "t1"));
  // EXCEL.EXE and excel.exe are the same sample once lowercased.
  EXPECT_FALSE(sample("excel.exe", "Book1"));
  EXPECT_TRUE(sample("excel.exe", "Book2", "t2"));
  EXPECT_TRUE(sample("chrome.exe", std::nullopt, "t3"));
  EXPECT_TRUE(sample("chrome.exe", "", "t4"));  // an empty title is a title
  EXPECT_TRUE(sample(" excel.exe", "x", "t5"));  // not trimmed: not allowed
  // notepad.exe follows the scope gap of t5, so no second gap is added. The same holds for a
  // sample with no process at 442.
  EXPECT_FALSE(sample("notepad.exe", "secret"));
  EXPECT_FALSE(sample(std::nullopt));
  EXPECT_TRUE(sample("excel.exe", std::nullopt, "t6"));
  const std::vector<Event> expected = {
      {session().started_at, "started", {}, {}},
      {"t1", "focus", "excel.exe", "Book1"},
      {"t2", "focus", "excel.exe", "Book2"},
      {"t3", "focus", "chrome.exe", {}},
      {"t4", "focus", "chrome.exe", ""},
      {"t5", "scope-gap", {}, {}},
      {"t6", "focus", "excel.exe", {}},
  };
  EXPECT_EQ(session().events, expected);
}

// With titles off, the title is neither stored nor compared, so only a change of process appends.
TEST_F(Recording, WithoutTitlesATitleChangeIsNoChange) {
  start(false);
  EXPECT_TRUE(sample("excel.exe", "Book1", "t1"));
  EXPECT_FALSE(sample("excel.exe", "Book2"));
  EXPECT_EQ(session().events.back(), (Event{"t1", "focus", "excel.exe", {}}));
}

// Both a missing session and a paused one leave the data untouched.
TEST_F(Recording, ChangesNothingWithoutAnActiveSession) {
  EXPECT_FALSE(sample("excel.exe"));
  start(true);
  ASSERT_TRUE(pause_session(workspace));
  const Data before = workspace.data;
  EXPECT_FALSE(sample("excel.exe"));
  EXPECT_EQ(workspace.data, before);
}

// Pausing clears the last sample, so a gap that repeats the gap from before the pause is still
// recorded.
TEST_F(Recording, TheFirstSampleAfterAResumeIsRecorded) {
  start(true);
  EXPECT_TRUE(sample(std::nullopt));
  ASSERT_TRUE(pause_session(workspace));
  ASSERT_TRUE(resume_session(workspace));
  EXPECT_TRUE(sample(std::nullopt, std::nullopt, "t9"));
  EXPECT_EQ(session().events.back(), (Event{"t9", "scope-gap", {}, {}}));
}

// The padding events are chrome focus events, so the gap sample differs from them and is appended,
// bringing the count to the limit.
TEST_F(Recording, StopsAtTheEventLimit) {
  start(true);
  session().events.resize(MAX_SESSION_EVENTS - 1, Event{"t", "focus", "chrome.exe", {}});
  EXPECT_TRUE(sample(std::nullopt));  // the 10,000th event
  EXPECT_EQ(session().events.size(), MAX_SESSION_EVENTS);
  // Once the session holds the limit, any sample stops it. The limit-reached event is appended
  // beyond the limit, leaving MAX_SESSION_EVENTS + 1 events.
  EXPECT_TRUE(sample(std::nullopt, std::nullopt, "t-end"));  // even a repeat ends it
  EXPECT_EQ(session().status, "stopped");
  EXPECT_EQ(session().stopped_at, "t-end");
  EXPECT_EQ(session().events.size(), MAX_SESSION_EVENTS + 1);
  EXPECT_EQ(session().events.back(), (Event{"t-end", "limit-reached", {}, {}}));
  EXPECT_FALSE(sample("excel.exe"));
}

// Padding does not change the last sample, so the repeat is seen as no change. Only a sample taken
// while the session already holds the limit ends it.
TEST_F(Recording, ARepeatJustBelowTheLimitAppendsNothing) {
  start(true);
  ASSERT_TRUE(sample(std::nullopt));
  session().events.resize(MAX_SESSION_EVENTS - 1, Event{"t", "scope-gap", {}, {}});
  EXPECT_FALSE(sample(std::nullopt));
  EXPECT_EQ(session().events.size(), MAX_SESSION_EVENTS - 1);
}

// Pause and resume still append their events past the limit, giving MAX_SESSION_EVENTS + 2, and
// the next sample stops the session.
TEST_F(Recording, APausedFullSessionStopsAtTheFirstSampleAfterResuming) {
  start(true);
  session().events.resize(MAX_SESSION_EVENTS, Event{"t", "scope-gap", {}, {}});
  ASSERT_TRUE(pause_session(workspace));
  ASSERT_TRUE(resume_session(workspace));
  EXPECT_EQ(session().events.size(), MAX_SESSION_EVENTS + 2);
  EXPECT_TRUE(sample("excel.exe", std::nullopt, "t-end"));
  EXPECT_EQ(session().status, "stopped");
}

// The cases cover a first focus, a switch between allowed apps, a switch to a gap, and a sample
// that stops the session at the limit.
TEST_F(Recording, ARolledBackSampleLeavesTheSessionAsItWas) {
  struct Case {
    const char* name;
    std::size_t events_before;  // events the session holds when sampled
    std::optional<std::string_view> earlier, process;
  } cases[] = {
      {"the first focus", 1, std::nullopt, "excel.exe"},
      {"a switch", 1, "excel.exe", "chrome.exe"},
      {"a gap", 1, "excel.exe", "notepad.exe"},
      {"the stop at the limit", MAX_SESSION_EVENTS, "excel.exe", "chrome.exe"},
  };
  for (const Case& c : cases) {
    workspace = Workspace{};
    start(true);
    if (c.earlier) {
      ASSERT_TRUE(sample(c.earlier, "Book1", "t0")) << c.name;
    }
    // Pads with copies of the first event, the "started" event, up to events_before. In the last
    // case this makes the sample the one that ends the session.
    session().events.resize(std::max(session().events.size(), c.events_before), session().events.front());
    const Data before = workspace.data;
    const auto rollback = sample_rollback(workspace);
    ASSERT_TRUE(rollback) << c.name;
    ASSERT_TRUE(sample(c.process, "Book2", "t1")) << c.name;
    ASSERT_NE(workspace.data, before) << c.name;
    roll_back_sample(workspace, *rollback);
    EXPECT_EQ(workspace.data, before) << c.name;  // the last sample too: memory-only fields compare
  }
}

// Without a running session, no rollback is offered.
TEST_F(Recording, NothingToRollBackWithoutARunningSession) {
  EXPECT_FALSE(sample_rollback(workspace));
}

// The count is in code points, not bytes: 256 é characters are 512 bytes and are kept whole, and
// the emoji counts as one character.
TEST(TruncateTitle, KeepsTheFirst256Characters) {
  EXPECT_EQ(truncate_title(std::string(300, 'a')), std::string(256, 'a'));
  std::string accented;
  for (int k = 0; k < 256; ++k) accented += "\u00e9";
  EXPECT_EQ(truncate_title(accented), accented);
  EXPECT_EQ(truncate_title(accented + "x"), accented);
  EXPECT_EQ(truncate_title("\U0001F600 ok"), "\U0001F600 ok");
  // Bytes that are not UTF-8 cannot reach the file: each becomes U+FFFD.
  EXPECT_EQ(truncate_title("a\xFF" "b\xC3"), "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace quellmar
