#include "main/data_folders.h"

#include "main/startup_text.h"
#include "platform/folders.h"

namespace quellmar {

std::expected<DataFolders, std::string> normal_data_folders() {
  auto local = local_app_data_folder();
  if (!local) return std::unexpected(local.error());
  const std::filesystem::path folder = *local / "Quellmar";
  DataFolders folders{folder / "workspace", folder / "webview"};
  if (const auto name = name_the_system_alters(folders.workspace)) {
    return std::unexpected(workspace_location_message(*name, folders.workspace));
  }
  return folders;
}

}  // namespace quellmar
