// Records one foreground sample into the running session's timeline.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace quellmar {

// At this many events the next sample ends the session with "limit-reached".
inline constexpr std::size_t MAX_SESSION_EVENTS = 10'000;
// Window titles keep at most this many characters (Unicode scalar values).
inline constexpr std::size_t MAX_TITLE_CHARS = 256;

// True when an event was appended (the caller then saves). `now` is the time to stamp.
[[nodiscard]] bool record_sample(Workspace& workspace, std::optional<std::string_view> process,
                                 std::optional<std::string_view> title, std::string_view now);

// What `record_sample` can change in the running session, taken before the sample so
// that one whose save failed can be taken back without copying the session's timeline
// or the rest of the workspace.
struct SampleRollback {
  std::size_t session = 0;  // the running session's place in the list
  std::size_t events = 0;
  std::string status;
  std::optional<std::string> stopped_at;
  std::optional<LastSample> last_sample;
};

// Nothing when no session runs.
[[nodiscard]] std::optional<SampleRollback> sample_rollback(const Workspace& workspace);

// Puts the session back as it was before the sample, and marks it changed.
void roll_back_sample(Workspace& workspace, const SampleRollback& rollback);

// The first 256 characters of the text. Bytes that are not UTF-8 become U+FFFD, so a
// title from the window system can never make the workspace file unreadable.
[[nodiscard]] std::string truncate_title(std::string_view title);

}  // namespace quellmar
