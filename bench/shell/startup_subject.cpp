// The real program for the window benchmarks: start-up, shell and page as they ship.
// Prints "READY <monotonic ns>" when the page makes its first snapshot call and
// "DRAWN <monotonic ns>" at its second (the first one's answer has been drawn by then),
// and lets the application answer every call as always.
// With QUELLMAR_BENCH_OBSERVE=1 it starts a session before the second answer, on the first
// brief, allowing excel.exe with titles, gives it more events than the window shows, and
// samples excel.exe with a title that changes every 5 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/recording.h"
#include "core/time.h"
#include "core/workspace.h"
#include "main/app_state.h"
#include "main/startup.h"
#include "main/workspace_commands.h"
#include "shell/page_files.h"

namespace {

void print_stamp(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

constexpr const char* BENCH_BRIEF =
    R"({"schemaVersion":1,"id":"bench-brief","title":"Bench brief","createdAt":"2026-10-04T12:00:00Z",)"
    R"("status":"draft","mode":"adaptive-guide","answers":{"task":"Combine the reports."},)"
    R"("steps":["Open the reports"],"openQuestions":[]})";

// On the workspace's first brief, or on one imported into an empty workspace.
void start_session(quellmar::AppState& app) {
  std::string brief_id;
  if (auto workspace = app.workspace.lock(); workspace && !(*workspace)->data.briefs.empty()) {
    brief_id = (*workspace)->data.briefs.front().id;
  }
  if (brief_id.empty()) {
    auto imported = quellmar::import_brief(app, BENCH_BRIEF);
    if (!imported) {
      std::fprintf(stderr, "startup_subject: could not import the brief: %s\n", imported.error().c_str());
      std::exit(1);
    }
    brief_id = imported->id;
  }
  quellmar::StartRequest request{
      .brief_id = brief_id, .allowed_apps = {"excel.exe"}, .capture_titles = true, .consent = true};
  if (auto started = quellmar::start_observation(app, request); !started) {
    std::fprintf(stderr, "startup_subject: could not start the session: %s\n", started.error().c_str());
    std::exit(1);
  }
  // A timeline that already overflows the window, so that what is measured does not
  // depend on how many events the window shows at the start.
  auto workspace = app.workspace.lock();
  if (!workspace) std::exit(1);
  for (int e = 0; e < 40; ++e) {
    const std::string title = "Earlier sheet " + std::to_string(e);
    static_cast<void>(quellmar::record_sample(**workspace, "excel.exe", title, quellmar::now_rfc3339()));
  }
  if (auto saved = quellmar::save_workspace(**workspace); !saved) {
    std::fprintf(stderr, "startup_subject: could not save the session: %s\n", saved.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool observe = std::getenv("QUELLMAR_BENCH_OBSERVE") != nullptr;
  quellmar::AppState* app = nullptr;
  int snapshots = 0;

  quellmar::StartupOptions options;
  options.page_files = quellmar::PAGE_FILES;
  options.state_ready = [&app](quellmar::AppState& state) { app = &state; };
  if (observe) {
    options.sample_source = [](const std::vector<std::string>&, bool) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
      return quellmar::ForegroundSample{.process = "excel.exe",
                                        .title = "Quarterly totals " + std::to_string(seconds / 5 % 2)};
    };
  }
  options.extra_commands = [&](quellmar::ShellCall& call) {
    if (call.name == "snapshot" && ++snapshots <= 2) {
      if (snapshots == 1) {
        print_stamp("READY");
      } else {
        if (observe) start_session(*app);
        print_stamp("DRAWN");
      }
    }
    return false;  // the application answers every call
  };
  int code = quellmar::app_main(argc, argv, options);
  std::fflush(nullptr);
  std::_Exit(code);
}
