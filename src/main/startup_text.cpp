#include "main/startup_text.h"

#include "main/files.h"

namespace quellmar {

std::string workspace_failure_message(std::string_view load_error, const std::filesystem::path& root) {
  std::string text = "Quellmar could not open its local workspace.\n\n";
  text += load_error;
  text += "\n\nData folder: ";
  text += path_to_text(root);
  text += "\n\nYour files have been preserved. Observation has not started. Repair or restore workspace.json before "
          "reopening the app.";
  return text;
}

}  // namespace quellmar
