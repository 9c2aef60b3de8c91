// File helpers of the command surface: whole-file writes that replace a file in one step.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/os.h"

namespace quellmar {

// Writes the bytes to a new sibling file, flushes it and moves it onto `file`, so a reader sees the
// old content or the new, never a part, and the answer comes once the new content is on disk. The
// sibling is named as `naming` says: the program's own name in a folder of its own, a fresh one in a
// folder that others write to. Who may read the result is core/os.h's rule. The error is the
// system's text; on failure the sibling is gone.
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file,
                                                                    std::string_view bytes,
                                                                    os::PendingName naming);

}  // namespace quellmar
