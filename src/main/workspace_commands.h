// The bodies of the workspace commands. Each takes the workspace lock first and holds it
// to its end (start_observation lets go of it before it clears the observer error), and
// returns its result or the sentence the page shows.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "main/app_state.h"

namespace quellmar {

struct StartRequest {
  std::string brief_id;
  std::vector<std::string> allowed_apps;
  bool capture_titles = false;
  bool consent = false;
};

using CommandResult = std::expected<void, std::string>;

[[nodiscard]] std::expected<Brief, std::string> import_brief(AppState& app, const std::string& json);
[[nodiscard]] std::expected<std::string, std::string> start_observation(AppState& app, const StartRequest& request);
[[nodiscard]] CommandResult pause_observation(AppState& app);
[[nodiscard]] CommandResult resume_observation(AppState& app);
[[nodiscard]] CommandResult stop_observation(AppState& app);
[[nodiscard]] CommandResult delete_session(AppState& app, const std::string& id);
[[nodiscard]] CommandResult delete_brief(AppState& app, const std::string& id);
[[nodiscard]] std::expected<std::string, std::string> export_session(AppState& app, const std::string& id);
[[nodiscard]] std::expected<std::string, std::string> save_export(AppState& app, const std::string& id);

// `exports/quellmar-session-{uuid}.json` under the root.
[[nodiscard]] std::filesystem::path export_file_path(const std::filesystem::path& root, std::string_view uuid);

}  // namespace quellmar
