#include "ai/detail/app_data.h"

#include <cstdlib>

namespace quellmar::ai::detail {

std::optional<std::filesystem::path> local_app_data_folder() {
  if (const char* value = std::getenv("LOCALAPPDATA")) return std::filesystem::path(value);
  if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value) return std::filesystem::path(value);
  if (const char* value = std::getenv("HOME"); value && *value) {
    return std::filesystem::path(value) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace quellmar::ai::detail
