// The state that the commands, the observation thread and the window handlers share:
// the open workspace and the last observation failure, each behind its own lock.
#pragma once

#include <optional>
#include <string>

#include "core/workspace.h"
#include "main/guarded.h"
#include "main/snapshot.h"

namespace quellmar {

// Lock order: where both are held, `workspace` is taken first.
struct AppState {
  AppState(Workspace loaded, bool check_mode) : workspace(std::move(loaded)), qa_mode(check_mode) {}

  Guarded<Workspace> workspace;
  Guarded<std::optional<std::string>> observer_error{std::nullopt};
  // Fixed before any thread starts, so it is read without a lock.
  const bool qa_mode;
  // The records' texts of the latest snapshot; locks itself, after the two locks above.
  SnapshotCache snapshot_cache;
};

inline constexpr const char* WORKSPACE_BUSY = "Workspace is busy.";
inline constexpr const char* STATUS_BUSY = "Status is busy.";

}  // namespace quellmar
