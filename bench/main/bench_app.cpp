// The observation cycle and the snapshot on a workspace near its 18,000,000-byte soft
// limit with an active session, each against the core operation it mostly consists of;
// the snapshot also as the window's channel carries it to a page that holds the last one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/json_writer.h"
#include "core/recording.h"
#include "core/sessions.h"
#include "core/workspace.h"
#include "main/observation_loop.h"
#include "main/snapshot.h"
#include "main/workspace_commands.h"
#include "ratio_report.h"
#include "shell/piece_ledger.h"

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
  // Stamped as a loaded workspace is.
  for (Brief& brief : workspace.data.briefs) mark_changed(workspace, brief);
  for (Session& session : workspace.data.sessions) mark_changed(workspace, session);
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

// The whole snapshot text, as a caller without the window's channel gets it.
void BM_snapshot(benchmark::State& state) {
  for (auto _ : state) {
    auto taken = snapshot(*fixture().app);
    std::string text = snapshot_json(*taken);
    benchmark::DoNotOptimize(text);
  }
}

// What the window's channel sends the page for one snapshot, after the page received the
// one before: the snapshot, its pieces and the envelope.
std::string page_reply(PieceLedger& ledger, std::uint64_t& held) {
  auto taken = snapshot(*fixture().app);
  std::string envelope = ledger.envelope("snapshot", held, snapshot_pieces(*taken));
  // The page holds the value of every reply in pieces it receives.
  constexpr std::string_view COMPOSED = R"({"ok":true,"composed":{"id":)";
  if (envelope.starts_with(COMPOSED)) held = std::stoull(envelope.substr(COMPOSED.size(), 20));
  return envelope;
}

void BM_snapshot_unchanged(benchmark::State& state) {
  PieceLedger ledger;
  std::uint64_t held = 0;
  page_reply(ledger, held);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string envelope = page_reply(ledger, held);
    bytes = envelope.size();
    benchmark::DoNotOptimize(envelope);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// One focus event appended to the running session between two snapshots.
void BM_snapshot_after_event(benchmark::State& state) {
  {
    // The cycles above may have paused it at the size limit; recording goes on in memory.
    auto workspace = fixture().app->workspace.lock();
    static_cast<void>(resume_session(**workspace));
  }
  PieceLedger ledger;
  std::uint64_t held = 0;
  page_reply(ledger, held);
  std::size_t bytes = 0;
  int sample = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto workspace = fixture().app->workspace.lock();
      const std::string title = "Book " + std::to_string(++sample);
      if (!record_sample(**workspace, "excel.exe", title, "2026-10-04T12:00:00.123456700+00:00")) {
        state.SkipWithError("the sample was not recorded");
        break;
      }
    }
    state.ResumeTiming();
    std::string envelope = page_reply(ledger, held);
    bytes = envelope.size();
    benchmark::DoNotOptimize(envelope);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_save_workspace)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_observation_cycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_compact_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_snapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_snapshot_unchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A fixed count keeps the running session below its event limit.
BENCHMARK(BM_snapshot_after_event)->Unit(benchmark::kMillisecond)->Iterations(1000);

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
  if (t.count("BM_compact_write")) {
    for (const char* name : {"snapshot", "snapshot_unchanged", "snapshot_after_event"}) {
      if (t.count(std::string("BM_") + name)) {
        std::printf("ratio %s_vs_compact_write %.4f\n", name, t[std::string("BM_") + name] / t["BM_compact_write"]);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
