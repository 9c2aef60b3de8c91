/*
 * Builds the two texts start-up shows when the workspace cannot be opened. Both share one frame: a
 * fixed heading, the cause, the data folder as path_to_text renders it, and a closing sentence,
 * each separated from the next by a blank line.
 */
#include "main/startup_text.h"

#include "core/path_text.h"

namespace quellmar {

namespace {

// For cause "C", root R and closing "D", the result reads: heading, blank line, C, blank line,
// "Data folder: R", blank line, D. The cause and closing are inserted as given.
std::string workspace_message(std::string_view cause, const std::filesystem::path& root, std::string_view closing) {
  std::string text = "Quellmar could not open its local workspace.\n\n";
  text += cause;
  text += "\n\nData folder: ";
  text += path_to_text(root);
  text += "\n\n";
  text += closing;
  return text;
}

}  // namespace

std::string workspace_failure_message(std::string_view load_error, const std::filesystem::path& root) {
  return workspace_message(load_error, root,
                           "Your files have been preserved. Observation has not started. Repair or restore "
                           "workspace.json before reopening the app.");
}

std::string workspace_location_message(const std::filesystem::path& name, const std::filesystem::path& root) {
  // The name is quoted, so that a space at its end can be seen.
  const std::string cause = "The folder name \"" + path_to_text(name) +
                            "\" ends in a space or a dot, which Windows drops from folder names, so the workspace "
                            "would not be kept where it is shown. Set LOCALAPPDATA to a folder without such a name.";
  // The closing here only says observation has not started, since at this point there are no files
  // to preserve.
  return workspace_message(cause, root, "Observation has not started.");
}

}  // namespace quellmar
