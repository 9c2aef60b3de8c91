// Benchmarks of the workspace file on a synthetic workspace of about 18,000,000 bytes:
// reading, writing, saving, cloning and the compact form, each against a reference
// measured in the same run. Ends with "ratio NAME VALUE" lines.
//
//   bench_core [google benchmark flags]
//   bench_core --measure-load FOLDER    (internal: peak memory of one load, in bytes)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/os.h"
#include "core/workspace.h"
#include "ratio_report.h"

namespace fs = std::filesystem;
using namespace quellmar;

namespace {

// Upper bound in bytes for the file form of the generated workspace; `make_workspace` trims until
// the size is at or below it.
constexpr std::size_t TARGET_BYTES = 18'000'000;

// Six entries, drawn with `random() % 6`. The modulus must match the count.
const char* const APPS[] = {"excel.exe", "chrome.exe", "outlook.exe", "winword.exe", "teams.exe", "sap.exe"};
// Eight entries, drawn with `random() % 8` when titles are captured.
const char* const TITLES[] = {
    "Quarterly report \u2013 Caf\u00e9 Z\u00fcrich.xlsx - Excel",
    "Inbox - anna.m\u00fcller@example.com - Outlook",
    "Rechnungspr\u00fcfung Q3 \u2014 Freigabe ausstehend",
    "\u8acb\u6c42\u66f8\u306e\u78ba\u8a8d - Google Chrome",
    "Customer portal | Orders #48213 \u2192 shipped",
    "Meeting: weekly sync (\u00e9quipe finance) | Microsoft Teams",
    "Transaction VA01 \u2013 Create Sales Order",
    "Draft \"supplier letter\" v2.docx - Word",
};

// The result depends on `k` and on the state of the shared generator: odd `k` gives "draft" and
// even gives "reviewed".
Brief synthetic_brief(int k, std::mt19937& random) {
  Brief b;
  b.schema_version = 1;
  b.id = "brief-" + std::to_string(k);
  b.title = "Monthly supplier invoice review \u2116" + std::to_string(k);
  b.created_at = "2026-10-04T12:00:00.123Z";
  b.status = k % 2 ? "draft" : "reviewed";
  b.mode = "adaptive-guide";
  const std::string sentence =
      "Each month I collect the supplier invoices from the shared mailbox, check them against the purchase "
      "orders in the ERP, note differences \u2013 such as price or quantity \u2013 and send them for approval. ";
  for (std::string* a : {&b.answers.task, &b.answers.frequency, &b.answers.steps, &b.answers.exceptions,
                         &b.answers.success, &b.answers.approvals, &b.answers.trigger, &b.answers.effort})
    for (int r = 0; r < 1 + static_cast<int>(random() % 3); ++r) *a += sentence;
  for (int s = 0; s < 12; ++s) b.steps.push_back("Step " + std::to_string(s + 1) + ": " + sentence.substr(0, 90));
  for (int q = 0; q < 4; ++q) b.open_questions.push_back("Who signs off invoices above \u20ac10,000? (" + std::to_string(q) + ")");
  b.clarifications["approvals"] = {"The team lead signs off.", "Above \u20ac10,000 the CFO as well."};
  b.clarifications["Exceptions"] = {"Credit notes are handled separately."};
  b.readiness = nlohmann::json{{"status", "needs-review"}, {"score", 0.72}, {"missing", {"effort", "trigger"}},
                               {"nextStep", "Confirm the approval limit"}};
  b.category = "finance";
  return b;
}

// Seed 42 makes every call with the same argument produce identical data. The 50 briefs are drawn
// before any event, so they come out the same for every argument. Each of the 100 sessions copies
// brief `k % 50`.
Data synthetic_workspace(int events_per_session) {
  std::mt19937 random(42);
  Data data;
  for (int k = 0; k < 50; ++k) data.briefs.push_back(synthetic_brief(k, random));
  for (int k = 0; k < 100; ++k) {
    Session s;
    // 100000000000 + k has twelve digits for every `k` here, so all ids have the same length.
    s.id = "6f1c2a8e-3b4d-4e5f-9a0b-" + std::to_string(100000000000 + k);
    s.brief = data.briefs[static_cast<std::size_t>(k % 50)];
    s.started_at = "2026-10-04T08:00:00.123456700+00:00";
    s.stopped_at = "2026-10-04T16:00:00.987654300+00:00";
    // Sessions 0, 3, 6 and so on are "interrupted", the rest "stopped". Sessions 0, 4, 8 and so on
    // leave titles out, and their focus events draw no title number.
    s.status = k % 3 ? "stopped" : "interrupted";
    s.allowed_apps = {"chrome.exe", "excel.exe", "outlook.exe", "sap.exe", "teams.exe", "winword.exe"};
    s.capture_titles = k % 4 != 0;
    // Every session opens with a "started" and closes with a "stopped" event, so even 0 events per
    // session yields two.
    s.events.push_back(Event{s.started_at, "started", {}, {}});
    for (int e = 0; e < events_per_session; ++e) {
      char at[64];
      // Fixed-width fields keep every stamp the same length. For example, e = 3725 gives hour 8 +
      // 1, minute 62 % 60 = 2 and second 5, that is 09:02:05, followed by nine random nanosecond
      // digits.
      std::snprintf(at, sizeof at, "2026-10-04T%02d:%02d:%02d.%09u+00:00", 8 + e / 3600 % 8, e / 60 % 60, e % 60,
                    static_cast<unsigned>(random() % 1'000'000'000));
      // About one draw in six becomes a "scope-gap" event with no app.
      if (random() % 6 == 0) {
        s.events.push_back(Event{at, "scope-gap", {}, {}});
      } else {
        Event ev{at, "focus", APPS[random() % 6], {}};
        if (s.capture_titles) ev.title = TITLES[random() % 8];
        s.events.push_back(std::move(ev));
      }
    }
    s.events.push_back(Event{*s.stopped_at, "stopped", {}, {}});
    data.sessions.push_back(std::move(s));
  }
  return data;
}

// About 18,000,000 bytes in the file form, never more.
Data make_workspace() {
  // A linear estimate of the event count. If the size is 2,000,000 bytes with 0 events per session
  // and 3,000,000 with 100, each unit costs 10,000 bytes, and 16,000,000 / 10,000 = 1600 events
  // per session.
  const std::size_t base = file_form_size(synthetic_workspace(0));
  const std::size_t with_100 = file_form_size(synthetic_workspace(100));
  const auto per_event = static_cast<double>(with_100 - base) / 100.0;
  Data data = synthetic_workspace(static_cast<int>(static_cast<double>(TARGET_BYTES - base) / per_event));
  while (file_form_size(data) > TARGET_BYTES) data.sessions.back().events.pop_back();
  return data;
}

// Members initialise in declaration order: the data, then its text, then the parsed document. All
// three are built from the same workspace, so every benchmark works on identical bytes.
struct Fixture {
  Data data = make_workspace();
  std::string text = write_file_form(data);
  nlohmann::json document = nlohmann::json::parse(text);
  // The process id keeps the folder apart from that of another run.
  fs::path dir = fs::temp_directory_path() / ("quellmar-bench-" + std::to_string(getpid()));
  Fixture() { fs::create_directories(dir); }
  ~Fixture() {
    std::error_code ec;
    // The `error_code` overload keeps the destructor from throwing if removal fails.
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Bytes processed is the iteration count times the file size, so the library can report throughput
// for every benchmark.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture().text.size()));
}

void BM_read_ours(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    auto data = read_data(text);
    if (!data) state.SkipWithError(data.error().c_str());
    benchmark::DoNotOptimize(data);
  }
  set_bytes(state);
}

void BM_read_nlohmann(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state);
}

void BM_write_ours(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = write_file_form(fixture().data);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

void BM_write_nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // Indented by two, as the reference for `write_file_form`.
    std::string text = fixture().document.dump(2);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

void BM_save_workspace(benchmark::State& state) {
  // Built once, outside the loop. Every iteration saves the same data into the same "ours" folder.
  const Workspace workspace{fixture().dir / "ours", fixture().data};
  fs::create_directories(workspace.root);
  for (auto _ : state) {
    if (auto saved = save_workspace(workspace); !saved) state.SkipWithError(saved.error().c_str());
  }
  set_bytes(state);
}

// The reference: the same bytes, already in memory, written once, flushed to the disk
// and renamed into place.
void raw_write(const fs::path& dir, const std::string& text, bool flush) {
  const fs::path pending = dir / "workspace.pending.json";
  int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // A short write aborts the whole program instead of timing a partial file.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  // The flushed and unflushed variants differ only here; main prints their difference as the cost
  // of the flush.
  if (flush) ::fsync(fd);
  ::close(fd);
  ::rename(pending.c_str(), (dir / "workspace.json").c_str());
}

void BM_raw_write_flush_rename(benchmark::State& state) {
  const fs::path dir = fixture().dir / "raw";
  fs::create_directories(dir);
  for (auto _ : state) raw_write(dir, fixture().text, true);
  set_bytes(state);
}

void BM_raw_write_rename_unflushed(benchmark::State& state) {
  const fs::path dir = fixture().dir / "raw-unflushed";
  fs::create_directories(dir);
  for (auto _ : state) raw_write(dir, fixture().text, false);
  set_bytes(state);
}

void BM_clone_data(benchmark::State& state) {
  for (auto _ : state) {
    Data copy = clone_data(fixture().data);
    benchmark::DoNotOptimize(copy);
  }
  set_bytes(state);
}

void BM_compact_form(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = write_compact(fixture().data);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

BENCHMARK(BM_read_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_read_nlohmann)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_write_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_write_nlohmann)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The saves and the flushed raw write time the wall clock. The reporter finds "real_time" in their
// names and uses real time for them.
BENCHMARK(BM_save_workspace)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_raw_write_flush_rename)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_raw_write_rename_unflushed)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_clone_data)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_compact_form)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(bench::console_options()) {}
  // Unlike the shared reporter, this one stores seconds per iteration. Accumulated time divided by
  // iterations turns 2.5 s over 50 iterations into 0.05 s.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows and errored runs are skipped, so only plain per-iteration results reach the
      // map.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // "BM_x/min_time:1.000/real_time" -> "BM_x"
      const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      // The computing benchmarks count this thread's processor time, which a machine
      // shared with other builds disturbs least; the saves count the wall clock, disk
      // waits included.
      const bool wall = run.benchmark_name().find("real_time") != std::string::npos;
      seconds[name] = (wall ? run.real_accumulated_time : run.cpu_accumulated_time) /
                      static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Returns the number after "FIELD:" in this process's status file, in kB as that file gives it, or
// -1 if the field is absent. `strtol` skips the spaces in between.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// In a fresh process: how far the peak resident size rises while the workspace loads.
int measure_load(const char* root) {
  const long before = status_kib("VmHWM");
  auto workspace = load_workspace(root);
  if (!workspace) {
    std::fprintf(stderr, "%s\n", workspace.error().c_str());
    return 1;
  }
  const long peak = status_kib("VmHWM");
  std::printf("%ld\n", (peak - before) * 1024);
  return 0;
}

// Runs this same program in its internal mode and reads the one number it prints. The result is -1
// if `popen` fails or the output is not a number.
long peak_load_bytes(const char* self, const fs::path& root) {
  const std::string command = std::string(self) + " --measure-load " + root.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  long bytes = -1;
  if (pipe && std::fscanf(pipe, "%ld", &bytes) != 1) bytes = -1;
  if (pipe) ::pclose(pipe);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before `benchmark::Initialize`, so the internal mode never sees the library's flag
  // parsing.
  if (argc == 3 && std::string(argv[1]) == "--measure-load") return measure_load(argv[2]);

  benchmark::Initialize(&argc, argv);
  // Building the fixture here keeps the generation and serialisation out of every benchmark's
  // timing.
  Fixture& f = fixture();
  std::printf("synthetic workspace: %zu bytes in the file form, %zu briefs, %zu sessions\n", f.text.size(),
              f.data.briefs.size(), f.data.sessions.size());
  {
    std::size_t events = 0;
    for (const auto& s : f.data.sessions) events += s.events.size();
    std::printf("events: %zu\n", events);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const fs::path load_root = f.dir / "load";
  fs::create_directories(load_root);
  auto folder = os::SaveFolder::open_for(load_root / "workspace.json");
  // When the folder cannot be opened, its error is carried into `written`, so one check covers
  // both failures.
  auto written = folder ? folder->write_pending(f.text, os::PendingName::own)
                        : std::expected<fs::path, std::string>(std::unexpected(folder.error()));
  if (!written || !folder->replace_target(*written)) {
    std::fprintf(stderr, "could not write the workspace to load\n");
    return 1;
  }
  // `argv[0]` relaunches this executable to load the file just written.
  const long peak = peak_load_bytes(argv[0], load_root);
  const double mb = 1e6;
  const double file_mb = static_cast<double>(f.text.size()) / mb;
  std::printf("\npeak memory of the load: %.1f MB for a %.1f MB file (%.2fx the file size)\n",
              static_cast<double>(peak) / mb, file_mb, static_cast<double>(peak) / static_cast<double>(f.text.size()));

  auto& t = reporter.seconds;
  auto report = [&](const char* name, const char* label) {
    if (!t.count(name)) return;
    // Prints milliseconds and throughput. For example, an 18 MB file read in 0.06 s shows 60.00 ms
    // and 300 MB/s.
    std::printf("%s: %.2f ms, %.0f MB/s\n", label, t[name] * 1e3, file_mb / t[name]);
  };
  report("BM_read_ours", "read_data");
  report("BM_read_nlohmann", "nlohmann::json::parse");
  report("BM_write_ours", "write_file_form");
  report("BM_write_nlohmann", "nlohmann::json::dump(2)");
  report("BM_save_workspace", "save_workspace (write, flush, replace, flush folder)");
  report("BM_raw_write_flush_rename", "raw write + flush + rename");
  report("BM_raw_write_rename_unflushed", "raw write + rename, unflushed");
  report("BM_clone_data", "clone_data");
  report("BM_compact_form", "compact form of Data");
  if (t.count("BM_raw_write_rename_unflushed") && t.count("BM_raw_write_flush_rename"))
    std::printf("cost of the flush: %.2f ms per save\n",
                (t["BM_raw_write_flush_rename"] - t["BM_raw_write_rename_unflushed"]) * 1e3);
  std::printf("\n");
  auto ratio = [&](const char* name, const char* numerator, const char* denominator) {
    if (t.count(numerator) && t.count(denominator)) std::printf("ratio %s %.2f\n", name, t[numerator] / t[denominator]);
  };
  // Reference over ours here, so a value above 1 means ours took less time. The save ratio below
  // puts ours on top, so above 1 there means the save is slower.
  ratio("read_vs_nlohmann", "BM_read_nlohmann", "BM_read_ours");
  ratio("write_vs_nlohmann", "BM_write_nlohmann", "BM_write_ours");
  ratio("save_vs_raw_write", "BM_save_workspace", "BM_raw_write_flush_rename");
  return 0;
}
