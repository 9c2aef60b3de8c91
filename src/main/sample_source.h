// Where the observation loop gets its foreground samples from: the operating system's
// sampler in the program, a fixed or an empty sample in check runs and tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "observer/sampler.h"

namespace quellmar {

using SampleSource =
    std::function<ForegroundSample(const std::vector<std::string>& allowed_apps, bool capture_titles)>;

// The check mode's sample: "quellmar.exe", no title, whatever is in the foreground.
[[nodiscard]] ForegroundSample fixed_sample();
[[nodiscard]] SampleSource fixed_sample_source();
// Every read fails: the anonymous gap.
[[nodiscard]] SampleSource empty_sample_source();
// The operating system's foreground (X11 here, Win32 on Windows).
[[nodiscard]] SampleSource system_sample_source();

}  // namespace quellmar
