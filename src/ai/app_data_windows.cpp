#include "ai/detail/app_data.h"

#include <cstdlib>

namespace quellmar::ai::detail {

std::optional<std::filesystem::path> local_app_data_folder() {
  // The value is taken whatever its characters, as Windows keeps it (UTF-16).
  if (const wchar_t* value = _wgetenv(L"LOCALAPPDATA")) return std::filesystem::path(value);
  return std::nullopt;
}

}  // namespace quellmar::ai::detail
