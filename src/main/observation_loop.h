// The body of the observation thread: about once a second, while a session is active,
// one sample is recorded and saved; a failed save pauses the session.
#pragma once

#include <memory>

#include "main/app_state.h"
#include "main/sample_source.h"

#ifdef QUELLMAR_TEST_COUNTERS
#include <atomic>
#endif

namespace quellmar {

enum class CycleOutcome {
  lock_poisoned,      // skipped
  not_sampling,       // no running session, or a paused one
  unchanged,          // sampled, nothing new to record
  recorded,           // recorded and saved
  paused_after_save_failure,
};

// One cycle without its pause: takes the workspace lock and does the cycle's work.
CycleOutcome run_observation_cycle(AppState& app, const SampleSource& sampler);

// Never returns: pause one second, run a cycle, forever. A cycle that throws leaves
// the lock it held poisoned; the loop goes on (and skips from then on).
[[noreturn]] void observation_loop(std::shared_ptr<AppState> app, SampleSource sampler);

#ifdef QUELLMAR_TEST_COUNTERS
// What the cycles did that costs something, counted for the tests.
struct ObservationCounters {
  std::atomic<long> samples{0};
  std::atomic<long> backups{0};
  std::atomic<long> saves{0};
};
ObservationCounters& observation_counters();
#endif

}  // namespace quellmar
