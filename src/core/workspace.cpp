#include "core/workspace.h"

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/path_text.h"
#include "core/time.h"

namespace quellmar {

namespace {

// Why a save refuses a workspace.json that no longer leads to `opened`, the file of this workspace:
// what is there now, and what the next start does only where that is certain (a folder or nothing
// there fails it or starts an empty workspace).
std::string no_longer_its_file(const Workspace& workspace, const std::filesystem::path& link,
                               const std::filesystem::path& opened, const std::filesystem::path& now) {
  const bool gone = !os::exists(now);
  const bool folder = !gone && os::is_folder(now);
  std::string there;
  if (now == link) {
    // No link any more (a workspace made new here is kept at `link` itself, so it never gets here).
    there = gone ? "nothing is at " + quoted_path(link) + " now" : quoted_path(link) + (folder ? " is now a folder" : " is now a file of its own");
    there += "; it led to " + quoted_path(opened);
  } else {
    there = quoted_path(link) + " now leads to " + (folder ? "the folder " : "") + quoted_path(now);
    there += workspace.read_from_file ? ", not to " + quoted_path(opened) : ", but this workspace was made new in this run";
  }
  if (workspace.read_from_file) there += ", the file this workspace was read from";
  std::string text = "Could not save local data: " + there + ". Nothing was written";
  if (!gone && !folder) text += "; the app opens " + quoted_path(now) + " at its next start";
  return text + ".";
}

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
  workspace.read_from_file = size->has_value();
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
    return std::unexpected("Could not save local data: the link " + quoted_path(link) + " cannot be followed: " +
                           target.error());
  }
  // A link pointed elsewhere while the program runs must not get this workspace written over the
  // file it names now; a new version of the same file (a sync tool's) keeps its path and is fine.
  const std::filesystem::path& opened = workspace.file.empty() ? link : workspace.file;
  if (*target != opened) return std::unexpected(no_longer_its_file(workspace, link, opened, *target));
  // Through a link, a failure names the files, which are not where the data folder is; and the
  // target's folder is one that others may save into, so the pending file takes a name of its own.
  const bool linked = *target != link;
  // Every step happens in the folder that holds the target as it stands now: a folder swapped or
  // linked on its path during the save never sends the file elsewhere.
  auto folder = os::SaveFolder::open_for(*target);
  if (!folder) {
    const std::string where = linked ? "the folder of " + quoted_path(*target) + " (which " + quoted_path(link) + " leads to): " : "";
    return std::unexpected("Could not save local data: " + where + folder.error());
  }
  // A folder on the target's path swapped since the link was followed leads the save elsewhere.
  if (linked && folder->target() != *target) return std::unexpected(no_longer_its_file(workspace, link, opened, folder->target()));
  // Flushed before the replace: after a power loss the name must never point at a file whose bytes
  // did not reach the disk. Readable by those who could read the file it replaces, no more.
  auto pending = folder->write_pending(text, linked ? os::PendingName::fresh : os::PendingName::own);
  if (!pending) {
    const std::string where =
        linked ? "a new file beside " + quoted_path(*target) + " (which " + quoted_path(link) + " leads to): " : "";
    return std::unexpected("Could not save local data: " + where + pending.error());
  }
  if (auto replaced = folder->replace_target(*pending); !replaced) {
    // The data folder's own pending file is complete and stays, as the next save replaces it; a
    // fresh one would only pile up beside the target, so it goes.
    if (linked) (void)folder->remove_pending(*pending);
    const std::string where = linked ? quoted_path(*target) + " (which " + quoted_path(link) + " leads to): " : "";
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
