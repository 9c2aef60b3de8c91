/*
 * Turns one ForegroundReader into a sample, asking it only for what the allowed list and title
 * setting permit.
 */
#include "observer/foreground_reader.h"

#include <algorithm>

#include "core/utf16.h"

namespace quellmar {

ForegroundSample sample_with(ForegroundReader& reader, std::span<const std::string> allowed_apps,
                             TitleCapture titles) {
  std::optional<std::string> path = reader.image_path();
  if (!path) return {};
  std::string name = process_name_from_path(*path);
  // The full path is dropped once the name is taken, so only the name can reach the sample.
  path.reset();
  // Outside the scope nothing is kept and nothing more is read.
  if (std::find(allowed_apps.begin(), allowed_apps.end(), name) == allowed_apps.end()) return {};
  if (titles == TitleCapture::skip) return {std::move(name), std::nullopt};
  std::optional<std::string> title = reader.window_title();
  // An empty title counts as none, so a sample never carries an empty title string.
  if (!title || title->empty()) return {std::move(name), std::nullopt};
  return {std::move(name), std::move(title)};
}

}  // namespace quellmar
