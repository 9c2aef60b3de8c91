#include "main/sample_source.h"

namespace quellmar {

ForegroundSample fixed_sample() { return ForegroundSample{.process = "quellmar.exe", .title = std::nullopt}; }

SampleSource fixed_sample_source() {
  return [](const std::vector<std::string>&, bool) { return fixed_sample(); };
}

SampleSource empty_sample_source() {
  return [](const std::vector<std::string>&, bool) { return ForegroundSample{}; };
}

SampleSource system_sample_source() {
  return [](const std::vector<std::string>& allowed_apps, bool capture_titles) {
    return sample_foreground(allowed_apps, capture_titles ? TitleCapture::read : TitleCapture::skip);
  };
}

}  // namespace quellmar
