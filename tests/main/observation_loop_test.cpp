// One observation cycle at a time, on real files, with a scripted sampler.
#include <stdexcept>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/sessions.h"
#include "main/observation_loop.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

// Each test gets a fresh temporary root, app and AI state; the sampler returns whatever next holds
// and counts how often it is asked.
class ObservationCycle : public ::testing::Test {
 protected:
  testing::TempRoot root;
  std::shared_ptr<AppState> app = testing::open_app(root.path());
  ai::AiState ai;
  // Tests replace this between cycles to script what the next sample sees.
  ForegroundSample next{.process = "excel.exe", .title = "Book1"};
  int sampler_calls = 0;
  SampleSource sampler = [this](const std::vector<std::string>&, bool) {
    ++sampler_calls;
    return next;
  };

  CycleOutcome cycle() { return run_observation_cycle(*app, sampler); }
  nlohmann::json snapshot() { return invoke(*app, ai, "snapshot").value(); }
  [[nodiscard]] std::string file_text() const { return testing::read_file(root.path() / "workspace.json"); }
  // The counters are process-wide and are not reset here, so tests compare values taken before and
  // after a cycle.
  static long copies() { return observation_counters().backups.load(); }
  static long saves() { return observation_counters().saves.load(); }
};

TEST_F(ObservationCycle, WithoutARunningSessionItAsksNothingCopiesNothingAndSavesNothing) {
  // false leaves no running session, so the cycle ends before it would ask the sampler.
  testing::prepare(*app, ai, false);
  const long copies_before = copies();
  const long saves_before = saves();
  EXPECT_EQ(cycle(), CycleOutcome::not_sampling);
  EXPECT_EQ(sampler_calls, 0);
  EXPECT_EQ(copies(), copies_before);
  EXPECT_EQ(saves(), saves_before);
}

TEST_F(ObservationCycle, APausedSessionIsNotSampled) {
  testing::prepare(*app, ai, true);
  ASSERT_TRUE(invoke(*app, ai, "pause_observation").ok);
  const std::string before = file_text();
  const long copies_before = copies();
  EXPECT_EQ(cycle(), CycleOutcome::not_sampling);
  EXPECT_EQ(sampler_calls, 0);
  EXPECT_EQ(copies(), copies_before);
  EXPECT_EQ(file_text(), before);
}

TEST_F(ObservationCycle, RecordsAChangeSavesItAndSkipsTheSaveForARepeat) {
  testing::prepare(*app, ai, true);
  EXPECT_EQ(cycle(), CycleOutcome::recorded);
  const std::string after_first = file_text();
  EXPECT_NE(after_first.find("\"Book1\""), std::string::npos);
  const long saves_before = saves();
  // The same sample again gives unchanged, and neither the save count nor the file moves.
  EXPECT_EQ(cycle(), CycleOutcome::unchanged);
  EXPECT_EQ(saves(), saves_before);
  EXPECT_EQ(file_text(), after_first);
  // An empty sample is recorded as a scope-gap event. Event 0 comes from prepare and event 1 is
  // the first focus.
  next = ForegroundSample{};
  EXPECT_EQ(cycle(), CycleOutcome::recorded);
  auto events = snapshot()["data"]["sessions"][0]["events"];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["kind"], "focus");
  // The expected object reuses the event's own "at" value, so the check pins down that the event
  // has exactly two keys and the kind.
  EXPECT_EQ(events[2], (nlohmann::json{{"at", events[2]["at"]}, {"kind", "scope-gap"}}));
}

TEST_F(ObservationCycle, AFailedSaveUndoesTheSamplePausesTheSessionAndSetsTheObserverError) {
  testing::prepare(*app, ai, true);
  const std::string before = file_text();
  // A folder where the pending file goes makes the cycle's saves fail.
  fs::create_directory(root.path() / "workspace.pending.json");
  EXPECT_EQ(cycle(), CycleOutcome::paused_after_save_failure);
  EXPECT_EQ(file_text(), before) << "both saves failed, so the file keeps the session active";
  auto snap = snapshot();
  auto session = snap["data"]["sessions"][0];
  EXPECT_EQ(session["status"], "paused");
  ASSERT_EQ(session["events"].size(), 2u) << "the sampled event is gone";
  EXPECT_EQ(session["events"][1]["kind"], "paused-save-failure");
  // The pause event carries only its two keys, with no sampled process or title.
  EXPECT_EQ(session["events"][1].size(), 2u);
  const std::string error = snap["observerError"];
  EXPECT_TRUE(error.starts_with("Observation paused because saving failed: Could not save local data: ")) << error;
  // A paused session is not sampled again until resumed.
  EXPECT_EQ(cycle(), CycleOutcome::not_sampling);

  fs::remove(root.path() / "workspace.pending.json");
  ASSERT_TRUE(invoke(*app, ai, "resume_observation").ok);
  EXPECT_EQ(snapshot()["observerError"], error) << "resuming keeps the text";
  EXPECT_EQ(cycle(), CycleOutcome::recorded) << "the first sample after resuming is recorded again";
}

TEST_F(ObservationCycle, WhenOnlyTheSoftLimitFailsThePauseIsSaved) {
  testing::prepare(*app, ai, true);
  {
    // Scoped so the workspace guard is released before the cycle runs.
    auto workspace = app->workspace.lock();
    Session& session = (*workspace)->data.sessions.front();
    // Large enough that the save is refused as nearly full, while the smaller saved pause still
    // fits.
    session.brief.answers.task.assign(18'500'000, 'x');
  }
  EXPECT_EQ(cycle(), CycleOutcome::paused_after_save_failure);
  EXPECT_EQ(snapshot()["observerError"],
            "Observation paused because saving failed: The local workspace is nearly full. Stop observation and "
            "delete old sessions or briefs before continuing.");
  EXPECT_NE(file_text().find("\"paused-save-failure\""), std::string::npos);
}

TEST_F(ObservationCycle, AFailedSaveAfterTheEventLimitUndoesTheStop) {
  testing::prepare(*app, ai, true);
  {
    auto workspace = app->workspace.lock();
    Session& session = (*workspace)->data.sessions.front();
    // Fills the session to the event limit, so that this cycle's sample would stop the session.
    session.events.resize(10'000, session.events.front());
  }
  fs::create_directory(root.path() / "workspace.pending.json");
  EXPECT_EQ(cycle(), CycleOutcome::paused_after_save_failure);
  auto workspace = app->workspace.lock();
  const Session& session = (*workspace)->data.sessions.front();
  EXPECT_EQ(session.status, "paused");
  EXPECT_FALSE(session.stopped_at.has_value());
  // The 10,000 events stay, and the only added event is the pause.
  EXPECT_EQ(session.events.size(), 10'001u);
  EXPECT_EQ(session.events.back().kind, "paused-save-failure");
}

TEST_F(ObservationCycle, InCheckModeTheFixedSampleIsRecordedOnceAndTheSystemIsNeverAsked) {
  // true opens the app in check mode, where a fixed sample stands in for the sampler.
  auto qa = testing::open_app(root.path(), true);
  testing::prepare(*qa, ai, true);
  EXPECT_EQ(run_observation_cycle(*qa, sampler), CycleOutcome::recorded);
  EXPECT_EQ(run_observation_cycle(*qa, sampler), CycleOutcome::unchanged);
  EXPECT_EQ(sampler_calls, 0);
  auto events = invoke(*qa, ai, "snapshot").value()["data"]["sessions"][0]["events"];
  EXPECT_EQ(events[1]["process"], "quellmar.exe");
  EXPECT_FALSE(events[1].contains("title"));
}

TEST_F(ObservationCycle, ACycleThatThrowsPoisonsTheLockAndLaterCyclesSkip) {
  testing::prepare(*app, ai, true);
  SampleSource failing = [](const std::vector<std::string>&, bool) -> ForegroundSample {
    throw std::runtime_error("sampler failed");
  };
  // The cast discards the nodiscard result; only the exception matters.
  EXPECT_THROW(static_cast<void>(run_observation_cycle(*app, failing)), std::runtime_error);
  EXPECT_EQ(cycle(), CycleOutcome::lock_poisoned);
  EXPECT_EQ(sampler_calls, 0);
  // Commands see the poisoned workspace lock as busy.
  EXPECT_EQ(invoke(*app, ai, "snapshot").error(), "Workspace is busy.");
}

TEST_F(ObservationCycle, APoisonedStatusLockOnlyLosesTheText) {
  testing::prepare(*app, ai, true);
  // Only the lock on the observer error text is poisoned; pausing the session must still work.
  testing::poison(app->observer_error);
  fs::create_directory(root.path() / "workspace.pending.json");
  EXPECT_EQ(cycle(), CycleOutcome::paused_after_save_failure);
  auto workspace = app->workspace.lock();
  EXPECT_EQ((*workspace)->data.sessions.front().status, "paused");
}

}  // namespace
}  // namespace quellmar
