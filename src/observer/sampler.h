// The foreground sampler: which of the allowed applications owns the foreground window, and its title.
// Nothing about an application outside the allowed list leaves it; such a window's title is never read.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quellmar {

struct ForegroundSample {
  // The lower-cased executable name ("excel.exe"), present only when it is one of the allowed names.
  std::optional<std::string> process;
  // UTF-8, at most 256 UTF-16 units; present only with `process`, titles captured and a non-empty title.
  std::optional<std::string> title;

  friend bool operator==(const ForegroundSample&, const ForegroundSample&) = default;
};

enum class TitleCapture : bool { skip = false, read = true };

// Reads the operating system's foreground window once. Never fails: a foreground that cannot be read,
// or one outside `allowed_apps`, is the empty sample. No waiting, no retries, no caching.
[[nodiscard]] ForegroundSample sample_foreground(std::span<const std::string> allowed_apps,
                                                 TitleCapture titles);

}  // namespace quellmar
