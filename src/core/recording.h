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

// The first 256 characters of the text. Bytes that are not UTF-8 become U+FFFD, so a
// title from the window system can never make the workspace file unreadable.
[[nodiscard]] std::string truncate_title(std::string_view title);

}  // namespace quellmar
