// The life of an observation session: start, pause, resume, stop, remove, and the
// running session. These change memory only; the caller saves under its rollback guard.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/workspace.h"

namespace quellmar {

inline constexpr std::size_t MAX_SESSIONS = 100;
inline constexpr std::size_t MAX_ALLOWED_APPS = 12;
inline constexpr std::size_t MIN_APP_NAME_BYTES = 5;
inline constexpr std::size_t MAX_APP_NAME_BYTES = 80;

// The first session whose status is "active" or "paused", or null.
[[nodiscard]] const Session* find_running_session(const Workspace& workspace);
[[nodiscard]] Session* find_running_session_mut(Workspace& workspace);

// Starts a session for the brief and returns its id.
[[nodiscard]] std::expected<std::string, std::string> start_session(Workspace& workspace,
                                                                    std::string_view brief_id,
                                                                    const std::vector<std::string>& allowed_apps,
                                                                    bool capture_titles, bool consent);
[[nodiscard]] std::expected<void, std::string> pause_session(Workspace& workspace);
[[nodiscard]] std::expected<void, std::string> resume_session(Workspace& workspace);
[[nodiscard]] std::expected<void, std::string> stop_session(Workspace& workspace);
[[nodiscard]] std::expected<void, std::string> remove_session(Workspace& workspace, std::string_view id);

// Trims Unicode white space and lower-cases ASCII letters.
[[nodiscard]] std::string normalize_app_name(std::string_view name);
// For a normalised name: true unless it is a bare executable name such as "excel.exe".
[[nodiscard]] bool is_invalid_app_name(std::string_view name);
// ASCII letters, digits, '-', '_' and '.'.
[[nodiscard]] bool is_app_name_char(char32_t c);

}  // namespace quellmar
