/*
 * Carries out the workspace commands on the shared AppState. Each one takes app.workspace's lock;
 * when that fails, it returns the WORKSPACE_BUSY text. Changes go through mutate_with_rollback,
 * while exports only read the workspace. Deleting a session and saving an export also touch the
 * export files under the workspace root, whose names come from export_file_path.
 */
#include "main/workspace_commands.h"

#include "core/briefs.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/path_text.h"
#include "core/session_export.h"
#include "core/sessions.h"
#include "core/uuid.h"
#include "main/files.h"
#include "main/rollback.h"

namespace quellmar {

namespace {

// The return type is whatever the operation returns for a Workspace&, so each caller's own
// expected type passes straight through. The lock lives in `workspace` and is released when this
// returns.
template <class Operation>
[[nodiscard]] auto guarded_change(AppState& app, Operation&& operation)
    -> std::invoke_result_t<Operation&, Workspace&> {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  return mutate_with_rollback(**workspace, operation);
}

}  // namespace

std::expected<Brief, std::string> import_brief(AppState& app, const std::string& json) {
  return guarded_change(app, [&](Workspace& workspace) { return import_brief_text(workspace, json); });
}

std::expected<std::string, std::string> start_observation(AppState& app, const StartRequest& request) {
  auto started = guarded_change(app, [&](Workspace& workspace) {
    return start_session(workspace, request.brief_id, request.allowed_apps, request.capture_titles,
                         request.consent);
  });
  // A failed start returns its error, and the observer error is left as it was.
  if (!started) {
    return started;
  }
  // The workspace lock is released by now; the two locks are never held together here.
  auto observer_error = app.observer_error.lock();
  if (!observer_error) {
    return std::unexpected(std::string(STATUS_BUSY));
  }
  (*observer_error)->reset();
  return started;
}

CommandResult pause_observation(AppState& app) {
  return guarded_change(app, [](Workspace& workspace) { return pause_session(workspace); });
}

CommandResult resume_observation(AppState& app) {
  return guarded_change(app, [](Workspace& workspace) { return resume_session(workspace); });
}

CommandResult stop_observation(AppState& app) {
  return guarded_change(app, [](Workspace& workspace) { return stop_session(workspace); });
}

CommandResult delete_session(AppState& app, const std::string& id) {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  // The id is parsed before anything changes, so an id that is not a UUID leaves the workspace
  // untouched; the parsed form names the export file.
  auto uuid = parse_uuid_text(id);
  if (!uuid) {
    return std::unexpected(std::string("Invalid session ID."));
  }
  auto removed = mutate_with_rollback(**workspace, [&](Workspace& open) { return remove_session(open, id); });
  if (!removed) {
    return removed;
  }
  // The export, and what an export cut short before its move (a power loss, a kill) left: all hold
  // the session's events. Earlier versions named that leftover "<export>.pending". No entry, nothing
  // to remove.
  const auto file = export_file_path((*workspace)->root, *uuid);
  auto earlier_pending = file;
  earlier_pending += ".pending";
  // The names are tried in order. The first file that exists but cannot be removed ends the
  // command with an error, after the session itself is already gone, and later names are not
  // tried. With only the export present, the other two are skipped.
  for (const auto& left : {file, pending_path_for(file), earlier_pending}) {
    if (!os::exists(left)) continue;
    if (auto removed_file = os::remove_file(left); !removed_file) {
      return std::unexpected("Session deleted, but its local export could not be removed: " + removed_file.error());
    }
  }
  return {};
}

CommandResult delete_brief(AppState& app, const std::string& id) {
  return guarded_change(app, [&](Workspace& workspace) { return remove_brief(workspace, id); });
}

std::expected<std::string, std::string> export_session(AppState& app, const std::string& id) {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  return build_session_export(**workspace, id);
}

std::expected<std::string, std::string> save_export(AppState& app, const std::string& id) {
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  // The document is built first, so an unknown session fails before any folder is created or the
  // id is parsed.
  auto document = build_session_export(**workspace, id);
  if (!document) {
    return document;
  }
  auto uuid = parse_uuid_text(id);
  if (!uuid) {
    return std::unexpected(std::string("Invalid session ID."));
  }
  const auto file = export_file_path((*workspace)->root, *uuid);
  if (auto folder = os::create_directories(file.parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  if (auto written = write_file_replacing(file, *document, os::PendingName::own); !written) {
    return std::unexpected("Could not write the local export: " + written.error());
  }
  // The page receives the written path as text.
  return path_to_text(file);
}

std::filesystem::path export_file_path(const std::filesystem::path& root, std::string_view uuid) {
  // For example, root "/data" and uuid "U" give "/data/exports/quellmar-session-U.json".
  return root / "exports" / ("quellmar-session-" + std::string(uuid) + ".json");
}

}  // namespace quellmar
