// The open workspace and its file: loading workspace.json once at start-up and saving
// the whole data after every change, through workspace.pending.json and a one-step replace.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "core/records.h"

namespace quellmar {

// Byte counts of the file form of the whole data; a text exactly at a limit passes.
inline constexpr std::size_t WORKSPACE_HARD_LIMIT = 20'000'000;
inline constexpr std::size_t WORKSPACE_SOFT_LIMIT = 18'000'000;

inline constexpr const char* WORKSPACE_FILE_NAME = "workspace.json";

struct Workspace {
  std::filesystem::path root;
  Data data;
  // Counts the changes made to `data` in this run. It only ever grows, also when a change
  // is rolled back, so a record's stamp names one state of that record for the whole run.
  std::uint64_t revision = 0;
  // The file that workspace.json led to when it was loaded: the one file that saves may replace.
  // Empty for a workspace never loaded, which saves to workspace.json itself.
  std::filesystem::path file{};
  // Whether `file` held the workspace at load; false for one made new in this run.
  bool read_from_file = false;
};

// Every change of the data goes through one of these, so that whoever shows the data can
// tell what changed by the stamps instead of comparing it all. A changed brief or session
// takes the next revision as its stamp; a removal only moves the revision.
void mark_changed(Workspace& workspace, Brief& brief);
void mark_changed(Workspace& workspace, Session& session);
void mark_changed(Workspace& workspace);

// Creates `root` if needed, reads workspace.json (an absent file is an empty workspace)
// and marks sessions left running as "interrupted", saving when it marked any. Every
// record of the loaded workspace carries a stamp of its own. A failed
// load never changes, renames or removes workspace.json.
[[nodiscard]] std::expected<Workspace, std::string> load_workspace(const std::filesystem::path& root);

// Writes the file form to a pending file, flushes it to disk and moves it onto workspace.json in
// one step. Without a link that is workspace.pending.json, the data folder's own. Where
// workspace.json is a link, the pending file is made beside the link's final target under a fresh
// name that no file has, and replaces that target; a link whose target is gone fails the save. So a
// save never removes, empties or replaces a file beside the target that it did not make itself.
// Refused untouched when the text is longer than `limit`, or when workspace.json no longer leads to
// `file`. Never changes memory.
[[nodiscard]] std::expected<void, std::string> save_workspace_checked(const Workspace& workspace,
                                                                      std::size_t limit);
// save_workspace_checked with WORKSPACE_HARD_LIMIT.
[[nodiscard]] std::expected<void, std::string> save_workspace(const Workspace& workspace);
// save_workspace_checked with WORKSPACE_SOFT_LIMIT (the observation loop after a sample).
[[nodiscard]] std::expected<void, std::string> save_workspace_soft(const Workspace& workspace);

}  // namespace quellmar
