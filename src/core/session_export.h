// The export document of an ended session: the session with a small header, every
// object's keys in byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace quellmar {

[[nodiscard]] std::expected<std::string, std::string> build_session_export(const Workspace& workspace,
                                                                           std::string_view id);

}  // namespace quellmar
