// Where the desktop program keeps its data outside the check mode: the workspace and the web view's
// own storage, both in the folder "Quellmar" under the local application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quellmar {

struct DataFolders {
  std::filesystem::path workspace;
  std::filesystem::path web_view;
};

// The folders, or the message start-up shows instead: the text of a missing (or relative) local
// application data folder, or the location message for a path the system would not keep as named.
// Nothing is created or read.
[[nodiscard]] std::expected<DataFolders, std::string> normal_data_folders();

}  // namespace quellmar
