#include "core/session_export.h"

#include <algorithm>

#include "core/json_writer.h"
#include "core/time.h"

namespace quellmar {

std::expected<std::string, std::string> build_session_export(const Workspace& workspace, std::string_view id) {
  const auto& sessions = workspace.data.sessions;
  auto it = std::ranges::find_if(sessions, [&](const Session& s) { return s.id == id; });
  if (it == sessions.end()) return std::unexpected(std::string("Session not found."));
  if (it->status == "active" || it->status == "paused")
    return std::unexpected(std::string("Stop this session before exporting it."));

  // nlohmann::json objects are maps ordered by key bytes, which gives the sorted keys
  // at every depth.
  nlohmann::json document = nlohmann::json::object();
  document["capture"] = "foreground-app-metadata";
  document["containsClipboard"] = false;
  document["containsKeystrokes"] = false;
  document["containsScreenshots"] = false;
  document["exportedAt"] = now_rfc3339();
  document["kind"] = "observation-session";
  document["product"] = "Quellmar";
  document["samplingIntervalMs"] = 1000;
  document["schemaVersion"] = 1;
  document["session"] = to_value(*it);
  try {
    // Two-space indentation, UTF-8 as is, only '"', '\\' and control characters escaped.
    return document.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quellmar
