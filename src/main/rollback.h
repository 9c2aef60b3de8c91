// The one way a command changes the workspace: copy, change, save, and put the copy
// back when the change or the save fails, so memory never holds what is not on disk.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/workspace.h"

namespace quellmar {

// `operation(Workspace&)` returns std::expected<V, std::string>. The caller holds
// the workspace lock for the whole call.
template <class Operation>
[[nodiscard]] auto mutate_with_rollback(Workspace& workspace, Operation&& operation)
    -> std::invoke_result_t<Operation&, Workspace&> {
  Data backup = clone_data(workspace.data);
  auto restore_and_fail = [&](std::string error) {
    workspace.data = std::move(backup);
    return std::unexpected(std::move(error));
  };
  try {
    auto result = operation(workspace);
    if (!result) {
      return restore_and_fail(std::move(result.error()));
    }
    if (auto saved = save_workspace(workspace); !saved) {
      return restore_and_fail(std::move(saved.error()));
    }
    return result;
  } catch (...) {
    // The lock is poisoned by the unwinding holder; still leave memory as the file has it.
    workspace.data = std::move(backup);
    throw;
  }
}

}  // namespace quellmar
