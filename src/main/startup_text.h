// The texts that start-up shows when it cannot open the workspace; apart from start-up itself so
// that they are built, and tested, on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quellmar {

// The message for a workspace that cannot be loaded. The root is shown as path_to_text shows
// paths, so a folder name that is not valid text still gives the message.
[[nodiscard]] std::string workspace_failure_message(std::string_view load_error, const std::filesystem::path& root);

// The message for a workspace root that the system would not keep as named: `name` is the folder
// name in it that ends in a space or a dot. Shown before anything is read or written.
[[nodiscard]] std::string workspace_location_message(const std::filesystem::path& name,
                                                     const std::filesystem::path& root);

}  // namespace quellmar
