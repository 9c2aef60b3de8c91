#include "main/observation_loop.h"

#include <cassert>
#include <chrono>
#include <optional>
#include <thread>

#include "core/recording.h"
#include "core/sessions.h"
#include "core/time.h"

namespace quellmar {

namespace {

constexpr auto CYCLE_PAUSE = std::chrono::seconds(1);
constexpr std::string_view SAVE_FAILED_PREFIX = "Observation paused because saving failed: ";

#ifdef QUELLMAR_TEST_COUNTERS
#define QUELLMAR_COUNT(field) observation_counters().field.fetch_add(1, std::memory_order_relaxed)
#else
#define QUELLMAR_COUNT(field) static_cast<void>(0)
#endif

}  // namespace

#ifdef QUELLMAR_TEST_COUNTERS
ObservationCounters& observation_counters() {
  static ObservationCounters counters;
  return counters;
}
#endif

CycleOutcome run_observation_cycle(AppState& app, const SampleSource& sampler) {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return CycleOutcome::lock_poisoned;
  }
  Workspace& open = **workspace;
  const Session* running = find_running_session(open);
  if (running == nullptr || running->status != "active") {
    return CycleOutcome::not_sampling;
  }
  const std::vector<std::string> allowed = running->allowed_apps;
  const bool capture_titles = running->capture_titles;

  QUELLMAR_COUNT(samples);
  ForegroundSample sample = app.qa_mode ? fixed_sample() : sampler(allowed, capture_titles);

  // A sample changes nothing but the running session's tail, so that is all the
  // cycle keeps for taking it back.
  QUELLMAR_COUNT(backups);
  const std::optional<SampleRollback> rollback = sample_rollback(open);
#ifndef NDEBUG
  const Session whole_before = *running;
#endif
  const std::string now = now_rfc3339();
  if (!record_sample(open, sample.process, sample.title, now)) {
    return CycleOutcome::unchanged;
  }
  QUELLMAR_COUNT(saves);
  auto saved = save_workspace_soft(open);
  if (saved) {
    return CycleOutcome::recorded;
  }

  // The file still holds the state before the sample: memory goes back to it, and the
  // session is paused so that nothing more is recorded until the user resumes.
  roll_back_sample(open, *rollback);
  assert(open.data.sessions[rollback->session] == whole_before);
  if (Session* session = find_running_session_mut(open)) {
    session->status = "paused";
    session->last_sample.reset();
    session->events.push_back(
        Event{.at = now_rfc3339(), .kind = "paused-save-failure", .process = std::nullopt, .title = std::nullopt});
    mark_changed(open, *session);
  }
  static_cast<void>(save_workspace(open));  // on failure the next start marks it interrupted

  auto observer_error = app.observer_error.lock();  // released before the workspace lock
  if (observer_error) {
    **observer_error = std::string(SAVE_FAILED_PREFIX) + saved.error();
  }
  return CycleOutcome::paused_after_save_failure;
}

void observation_loop(std::shared_ptr<AppState> app, SampleSource sampler) {
  for (;;) {
    std::this_thread::sleep_for(CYCLE_PAUSE);
    try {
      static_cast<void>(run_observation_cycle(*app, sampler));
    } catch (...) {
      // The lock the cycle held is poisoned now; the next cycles skip at once.
    }
  }
}

}  // namespace quellmar
