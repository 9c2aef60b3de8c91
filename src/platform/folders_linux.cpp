#include <cstdlib>

#include "platform/folders.h"

namespace quellmar {
namespace {

// An empty variable counts as unset, as it does for Windows' environment calls.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// A relative folder would follow the current folder; the base directory rules ignore a relative
// XDG_DATA_HOME for that reason, and LOCALAPPDATA is treated the same way.
const char* absolute_env(const char* name) {
  const char* value = env(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_app_data_folder() {
  if (const char* value = absolute_env("LOCALAPPDATA")) return std::filesystem::path(value);
  if (const char* value = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(value);
  if (const char* home = env("HOME")) return std::filesystem::path(home) / ".local" / "share";
  return std::unexpected(std::string(LOCAL_APP_DATA_MISSING));
}

std::optional<std::filesystem::path> name_the_system_alters(const std::filesystem::path&) { return std::nullopt; }

std::expected<std::filesystem::path, std::string> temp_folder() {
  if (const char* value = env("TMPDIR")) return std::filesystem::path(value);
  return std::filesystem::path("/tmp");
}

}  // namespace quellmar
