// The observation cycle and the snapshot on a workspace near its 18,000,000-byte soft
// limit with an active session, each against the core operation it mostly consists of.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/json_writer.h"
#include "core/sessions.h"
#include "core/workspace.h"
#include "main/observation_loop.h"
#include "main/workspace_commands.h"
#include "ratio_report.h"

namespace quellmar {
namespace {

constexpr std::size_t TARGET_BYTES = 17'900'000;

Brief make_brief(const std::string& id) {
  Brief brief;
  brief.schema_version = 1;
  brief.id = id;
  brief.title = "Weekly report " + id;
  brief.created_at = "2026-10-04T12:00:00Z";
  brief.status = "draft";
  brief.mode = "adaptive-guide";
  brief.answers.task = std::string(2000, 't');
  brief.steps = {"Open the reports", "Add the totals", "Send the summary"};
  return brief;
}

// Stopped sessions full of focus events, then one active session, up to TARGET_BYTES.
Workspace make_workspace(const std::filesystem::path& root) {
  Workspace workspace{root, {}};
  for (int i = 0; i < 20; ++i) {
    workspace.data.briefs.push_back(make_brief("brief-" + std::to_string(i)));
  }
  Session stopped;
  stopped.brief = make_brief("brief-0");
  stopped.started_at = "2026-10-04T12:00:00.123456700+00:00";
  stopped.stopped_at = stopped.started_at;
  stopped.status = "stopped";
  stopped.allowed_apps = {"chrome.exe", "excel.exe", "outlook.exe"};
  stopped.capture_titles = true;
  for (int e = 0; e < 10'000; ++e) {
    stopped.events.push_back(Event{stopped.started_at, "focus", "excel.exe", "Quarterly totals " + std::to_string(e)});
  }
  const std::size_t per_session = file_form_size(Data{{}, {stopped}});
  for (int s = 0; file_form_size(workspace.data) + per_session < TARGET_BYTES; ++s) {
    stopped.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + s);
    workspace.data.sessions.push_back(stopped);
  }
  Session& filler = workspace.data.sessions.back();
  const std::size_t event_bytes = file_form_size(Data{{}, {stopped}}) - file_form_size([&] {
    Session fewer = stopped;
    fewer.events.pop_back();
    return Data{{}, {fewer}};
  }());
  const std::size_t missing = TARGET_BYTES - 200 - file_form_size(workspace.data);
  filler.events.insert(filler.events.end(), missing / event_bytes, filler.events.front());
  auto started = start_session(workspace, "brief-1", {"excel.exe"}, true, true);
  if (!started) {
    std::fprintf(stderr, "could not start the session: %s\n", started.error().c_str());
    std::abort();
  }
  return workspace;
}

struct Fixture {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quellmar-bench-app-" + std::to_string(::getpid()));
  std::shared_ptr<AppState> app;
  Fixture() {
    std::filesystem::create_directories(root);
    app = std::make_shared<AppState>(make_workspace(root), false);
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_save_workspace(benchmark::State& state) {
  auto workspace = fixture().app->workspace.lock();
  for (auto _ : state) {
    auto saved = save_workspace(**workspace);
    benchmark::DoNotOptimize(saved);
  }
  state.counters["bytes"] = static_cast<double>(file_form_size((*workspace)->data));
}

void BM_observation_cycle(benchmark::State& state) {
  // Kept across the library's repeated runs, so every sample differs from the last.
  static bool flip = false;
  SampleSource alternating = [](const std::vector<std::string>&, bool) {
    flip = !flip;
    return ForegroundSample{.process = "excel.exe", .title = flip ? "Book1" : "Book2"};
  };
  for (auto _ : state) {
    if (auto outcome = run_observation_cycle(*fixture().app, alternating); outcome != CycleOutcome::recorded) {
      auto error = fixture().app->observer_error.lock();
      std::fprintf(stderr, "cycle outcome %d: %s\n", static_cast<int>(outcome),
                   (*error)->value_or("").c_str());
      state.SkipWithError("the cycle did not record and save");
      break;
    }
  }
}

void BM_compact_write(benchmark::State& state) {
  auto workspace = fixture().app->workspace.lock();
  for (auto _ : state) {
    std::string text = write_compact((*workspace)->data);
    benchmark::DoNotOptimize(text);
  }
}

void BM_snapshot(benchmark::State& state) {
  for (auto _ : state) {
    auto taken = snapshot(*fixture().app);
    std::string text = snapshot_json(*taken);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_save_workspace)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_observation_cycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_compact_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_snapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace quellmar

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quellmar::fixture();  // built once, outside every timing
  quellmar::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  if (t.count("BM_observation_cycle") && t.count("BM_save_workspace")) {
    std::printf("ratio cycle_vs_save %.3f\n", t["BM_observation_cycle"] / t["BM_save_workspace"]);
  }
  if (t.count("BM_snapshot") && t.count("BM_compact_write")) {
    std::printf("ratio snapshot_vs_compact_write %.3f\n", t["BM_snapshot"] / t["BM_compact_write"]);
  }
  benchmark::Shutdown();
  return 0;
}
