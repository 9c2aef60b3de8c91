// The strict reader for workspace.json and imported briefs. It reads typed records
// straight from the bytes and reports the first fault in document order as
// "<description> at line L column C".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/records.h"

namespace quellmar {

// Arrays and objects may nest this deep, the outermost value being level 1.
inline constexpr int MAX_JSON_DEPTH = 127;

// Reads the whole workspace from the bytes of workspace.json.
[[nodiscard]] std::expected<Data, std::string> read_data(std::string_view bytes);

// Reads one brief. `max_depth` lets the import keep room for the levels a brief sits
// below the top of workspace.json.
[[nodiscard]] std::expected<Brief, std::string> read_brief(std::string_view text,
                                                           int max_depth = MAX_JSON_DEPTH);

}  // namespace quellmar
