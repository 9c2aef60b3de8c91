// The steps every sampler shares, written once over the two things only the operating system can tell:
// the foreground process's image path, and the same window's title.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "observer/sampler.h"

namespace quellmar {

// One reading of the foreground; an object lives for one sample, so the title belongs to the window
// whose path was read.
class ForegroundReader {
 public:
  virtual ~ForegroundReader() = default;
  // The image path of the foreground window's process, as valid UTF-8; nothing when any step fails.
  virtual std::optional<std::string> image_path() = 0;
  // That window's title as valid UTF-8, already cut to 256 UTF-16 units; nothing when unreadable.
  virtual std::optional<std::string> window_title() = 0;
};

// Asks `reader` for the path, and for the title only when the name is allowed and titles are captured.
[[nodiscard]] ForegroundSample sample_with(ForegroundReader& reader, std::span<const std::string> allowed_apps,
                                           TitleCapture titles);

}  // namespace quellmar
