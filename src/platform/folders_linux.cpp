#include <cstdlib>

#include "platform/folders.h"

namespace quellmar {
namespace {

// An empty variable counts as unset, as it does for Windows' environment calls.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  if (const char* value = env("LOCALAPPDATA")) return std::filesystem::path(value);
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (const char* value = env("XDG_DATA_HOME"); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  if (const char* home = env("HOME")) return std::filesystem::path(home) / ".local" / "share";
  return std::unexpected(std::string(LOCAL_APP_DATA_MISSING));
}

std::expected<std::filesystem::path, std::string> temp_folder() {
  if (const char* value = env("TMPDIR")) return std::filesystem::path(value);
  return std::filesystem::path("/tmp");
}

}  // namespace quellmar
