#include "core/workspace.h"

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/time.h"

namespace quellmar {

void mark_changed(Workspace& workspace, Brief& brief) { brief.stamp.value = ++workspace.revision; }
void mark_changed(Workspace& workspace, Session& session) { session.stamp.value = ++workspace.revision; }
void mark_changed(Workspace& workspace) { ++workspace.revision; }

std::expected<Workspace, std::string> load_workspace(const std::filesystem::path& root) {
  if (auto made = os::create_directories(root); !made)
    return std::unexpected("Could not create the local data folder: " + made.error());

  const std::filesystem::path file = root / WORKSPACE_FILE_NAME;
  auto size = os::file_size(file);
  if (!size) return std::unexpected(size.error());

  Workspace workspace{root, Data{}};
  if (size->has_value()) {
    if (**size > WORKSPACE_HARD_LIMIT) return std::unexpected(std::string("The local workspace is too large to open safely."));
    auto bytes = os::read_file(file, WORKSPACE_HARD_LIMIT);
    if (!bytes) return std::unexpected(bytes.error());
    // A file that grew past the limit between the two looks is refused all the same.
    if (bytes->size() > WORKSPACE_HARD_LIMIT)
      return std::unexpected(std::string("The local workspace is too large to open safely."));
    auto data = read_data(*bytes);
    if (!data) return std::unexpected("The local workspace could not be read. It has been preserved: " + data.error());
    std::string().swap(*bytes);  // free the text before anything else is allocated
    workspace.data = std::move(*data);
  }

  for (Brief& b : workspace.data.briefs) mark_changed(workspace, b);
  bool marked = false;
  for (Session& s : workspace.data.sessions) {
    mark_changed(workspace, s);
    if (s.status != "active" && s.status != "paused") continue;
    s.status = "interrupted";
    s.stopped_at = now_rfc3339();
    s.events.push_back(Event{now_rfc3339(), "interrupted", std::nullopt, std::nullopt});
    marked = true;
  }
  if (marked) {
    if (auto saved = save_workspace(workspace); !saved) return std::unexpected(saved.error());
  }
  return workspace;
}

std::expected<void, std::string> save_workspace_checked(const Workspace& workspace, std::size_t limit) {
  const std::string text = write_file_form(workspace.data);
  if (text.size() > limit)
    return std::unexpected(std::string(
        "The local workspace is nearly full. Stop observation and delete old sessions or briefs before continuing."));
  // A workspace.json that is a link (into a synced or backed-up folder) is saved through it: the
  // pending file goes beside the link's final target and replaces that, so the link stays a link.
  auto target = os::final_target(workspace.root / WORKSPACE_FILE_NAME);
  if (!target) return std::unexpected("Could not save local data: " + target.error());
  const std::filesystem::path pending = target->parent_path() / WORKSPACE_PENDING_FILE_NAME;
  // Flushed before the replace: after a power loss the name must never point at a
  // file whose bytes did not reach the disk. A new file of its own, so that a link left at the
  // pending name is never written through.
  if (auto written = os::write_new_file(pending, text, os::Durability::flushed); !written) {
    // A part-written pending file is never read, and on a full disk it holds the space the next save
    // needs. Whether it can be removed changes nothing: the save's own error is the one reported.
    (void)os::remove_file(pending);
    return std::unexpected("Could not save local data: " + written.error());
  }
  // Refused at the move, the pending file is complete and stays, as any later save replaces it.
  if (auto replaced = os::replace_file(pending, *target); !replaced)
    return std::unexpected("Could not commit local data: " + replaced.error());
  return {};
}

std::expected<void, std::string> save_workspace(const Workspace& workspace) {
  return save_workspace_checked(workspace, WORKSPACE_HARD_LIMIT);
}

std::expected<void, std::string> save_workspace_soft(const Workspace& workspace) {
  return save_workspace_checked(workspace, WORKSPACE_SOFT_LIMIT);
}

}  // namespace quellmar
