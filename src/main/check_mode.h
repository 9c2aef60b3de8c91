// The native side of the synthetic check run: the page's final check, the exit timer
// and the result file written as the application ends.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "main/app_control.h"
#include "main/app_state.h"

namespace quellmar {

inline constexpr const char* QA_MARKER_FILE = "qa.completed";
inline constexpr const char* QA_MARKER_TEXT = "synthetic-native-ui-pass";
inline constexpr const char* QA_RESULT_FILE = "quellmar-qa-result.json";

// Checks that the page's sequence completed and leaves the marker in the root.
[[nodiscard]] std::expected<void, std::string> finish_qa(AppState& app);

// Body of the exit-timer thread: 8 seconds, then exit with code 0.
void qa_exit_timer(std::shared_ptr<AppControl> control);

// For the final exit event: in check mode writes the result file into the system's
// temporary folder (or `temp_folder`). A result it could not write is told in one line on
// standard error, naming the file and the system's text; the exit code stays as it is.
void write_qa_result(AppState& app);
void write_qa_result(AppState& app, const std::filesystem::path& temp_folder);

}  // namespace quellmar
