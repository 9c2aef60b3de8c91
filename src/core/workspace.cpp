#include "core/workspace.h"

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/path_text.h"
#include "core/time.h"

namespace quellmar {

namespace {

// The pending file of a save is named from the file it replaces, in that file's folder:
// "workspace.json" gives "workspace.pending.json", a linked "a.json" gives "a.pending.json". So each
// file has a pending file of its own, and a file is never its own pending file.
std::filesystem::path pending_file_for(const std::filesystem::path& target) {
  std::filesystem::path name = target.stem();
  name += ".pending";
  name += target.extension();
  return target.parent_path() / name;
}

std::string quoted(const std::filesystem::path& path) { return "\"" + path_to_text(path) + "\""; }

}  // namespace

void mark_changed(Workspace& workspace, Brief& brief) { brief.stamp.value = ++workspace.revision; }
void mark_changed(Workspace& workspace, Session& session) { session.stamp.value = ++workspace.revision; }
void mark_changed(Workspace& workspace) { ++workspace.revision; }

std::expected<Workspace, std::string> load_workspace(const std::filesystem::path& root) {
  if (auto made = os::create_directories(root); !made)
    return std::unexpected("Could not create the local data folder: " + made.error());

  const std::filesystem::path file = root / WORKSPACE_FILE_NAME;
  auto size = os::file_size(file);
  if (!size) return std::unexpected(size.error());

  // What workspace.json leads to now is the one file this run saves to, and the one read here.
  auto target = os::final_target(file);
  if (!target) return std::unexpected(target.error());

  Workspace workspace{root, Data{}};
  workspace.file = *target;
  if (size->has_value()) {
    if (**size > WORKSPACE_HARD_LIMIT) return std::unexpected(std::string("The local workspace is too large to open safely."));
    auto bytes = os::read_file(*target, WORKSPACE_HARD_LIMIT);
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
  const std::filesystem::path link = workspace.root / WORKSPACE_FILE_NAME;
  auto target = os::final_target(link);
  if (!target) {
    return std::unexpected("Could not save local data: the link " + quoted(link) + " cannot be followed: " +
                           target.error());
  }
  // A link pointed elsewhere while the program runs must not get this workspace written over the
  // file it names now; a new version of the same file (a sync tool's) keeps its path and is fine.
  const std::filesystem::path& opened = workspace.file.empty() ? link : workspace.file;
  if (*target != opened) {
    return std::unexpected("Could not save local data: " + quoted(link) + " now leads to " + quoted(*target) +
                           ", not to " + quoted(opened) + ", the file this workspace was read from. Nothing was "
                           "written; the app opens " + quoted(*target) + " at its next start.");
  }
  // Through a link, a failure names the files, which are not where the data folder is.
  const bool linked = *target != link;
  const std::filesystem::path pending = pending_file_for(*target);
  // Flushed before the replace: after a power loss the name must never point at a file whose bytes
  // did not reach the disk. A new file of its own, so that a link left at the pending name is never
  // written through, and readable by those who could read the file it replaces.
  if (auto written = os::write_replacement(pending, text, *target); !written) {
    // A part-written pending file is never read, and on a full disk it holds the space the next save
    // needs. Whether it can be removed changes nothing: the save's own error is the one reported.
    (void)os::remove_file(pending);
    const std::string where = linked ? quoted(pending) + " (for " + quoted(*target) + ", which " + quoted(link) +
                                           " leads to): "
                                     : "";
    return std::unexpected("Could not save local data: " + where + written.error());
  }
  // Refused at the move, the pending file is complete and stays, as any later save replaces it.
  if (auto replaced = os::replace_file(pending, *target); !replaced) {
    const std::string where = linked ? quoted(*target) + " (which " + quoted(link) + " leads to): " : "";
    return std::unexpected("Could not commit local data: " + where + replaced.error());
  }
  return {};
}

std::expected<void, std::string> save_workspace(const Workspace& workspace) {
  return save_workspace_checked(workspace, WORKSPACE_HARD_LIMIT);
}

std::expected<void, std::string> save_workspace_soft(const Workspace& workspace) {
  return save_workspace_checked(workspace, WORKSPACE_SOFT_LIMIT);
}

}  // namespace quellmar
