#include "main/check_mode.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/path_text.h"
#include "core/sessions.h"
#include "main/files.h"
#include "platform/folders.h"

namespace quellmar {

namespace {

constexpr auto EXIT_AFTER = std::chrono::seconds(8);
constexpr std::size_t EVENTS_REQUIRED = 5;

// Files and folders alike; an unreadable or missing folder counts 0.
std::size_t count_exports(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::directory_iterator it(root / "exports", error);
  std::size_t count = 0;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}

std::size_t newest_session_events(const Data& data) {
  return data.sessions.empty() ? 0 : data.sessions.front().events.size();
}

}  // namespace

std::expected<void, std::string> finish_qa(AppState& app) {
  if (!app.qa_mode) {
    return std::unexpected(std::string("Synthetic QA mode is required."));
  }
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return std::unexpected(std::string(WORKSPACE_BUSY));
  }
  const Workspace& open = **workspace;
  const std::size_t exports = count_exports(open.root);
  const bool complete = find_running_session(open) == nullptr && open.data.sessions.size() == 1 &&
                        open.data.sessions.front().events.size() >= EVENTS_REQUIRED && exports == 0;
  if (!complete) {
    return std::unexpected(std::string("The native UI lifecycle or export/delete QA did not complete."));
  }
  return write_file_replacing(open.root / QA_MARKER_FILE, QA_MARKER_TEXT, os::PendingName::own);
}

void qa_exit_timer(std::shared_ptr<AppControl> control) {
  std::this_thread::sleep_for(EXIT_AFTER);
  control->request_exit(0);
}

namespace {

// The run's exit code stays as it is; this line tells a person or a script that the result file,
// if there is one, is not this run's.
void report_unwritten(const std::string& where, const std::string& error) {
  std::fprintf(stderr, "Could not write the check result%s: %s\n", where.c_str(), error.c_str());
  std::fflush(stderr);
}

}  // namespace

void write_qa_result(AppState& app) {
  if (!app.qa_mode) {
    return;
  }
  auto folder = temp_folder();
  if (!folder) {
    report_unwritten("", folder.error());
    return;
  }
  write_qa_result(app, *folder);
}

void write_qa_result(AppState& app, const std::filesystem::path& temp_folder) {
  if (!app.qa_mode) {
    return;
  }
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return;
  }
  const Workspace& open = **workspace;
  const Data& data = open.data;
  const std::size_t events = newest_session_events(data);
  const std::size_t exports = count_exports(open.root);
  std::error_code marker_error;
  const bool marker = std::filesystem::exists(open.root / QA_MARKER_FILE, marker_error) && !marker_error;
  bool all_stopped = true;
  for (const Session& session : data.sessions) {
    all_stopped = all_stopped && session.status == "stopped";
  }
  const bool passed = marker && exports == 0 && data.briefs.size() == 1 && data.sessions.size() == 1 &&
                      data.sessions.front().status == "stopped" && events >= EVENTS_REQUIRED;

  nlohmann::json result = {
      {"briefs", data.briefs.size()},
      {"events", events},
      {"exportsRemainingAfterDelete", exports},
      {"passed", passed},
      {"qaMode", true},
      {"realForegroundApiUsed", false},
      {"root", path_to_text(open.root)},
      {"sessions", data.sessions.size()},
      {"stopped", all_stopped},
  };
  const std::string text = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The temporary folder is everyone's: the new file takes a name no entry has there.
  const std::filesystem::path file = temp_folder / QA_RESULT_FILE;
  if (auto written = write_file_replacing(file, text, os::PendingName::fresh); !written) {
    report_unwritten(" " + quoted_path(file), written.error());
  }
}

}  // namespace quellmar
