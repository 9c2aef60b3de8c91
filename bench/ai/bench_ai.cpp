// How fast a cancel ends a waiting interview, and how closely the interview's deadline holds, on
// the service road against a loopback fake. References: one second (what "a fraction of a second"
// must stay under), a whole uncancelled exchange, and the deadline itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "ai/ai_state.h"
#include "ratio_report.h"
#include "fake_http_server.h"

namespace quellmar::ai {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;

constexpr const char* RETENTION = "Kept for 30 days.";
// The same text goes into the fake service's health reply and into the consent of every request
// built by `Bench::request`.
constexpr auto SHORT_DEADLINE = 200ms;

// Process-wide fixture: a loopback fake service, plus a temporary local-data folder holding an API
// token. The environment points the code under test at both.
struct Bench {
  // While false, every request except the health check gets a reply with `never` set. That reply
  // keeps the run waiting, which the cancel and deadline benchmarks need.
  std::atomic<bool> answer_interview{true};
  FakeHttpServer service{[this](const FakeRequest& request) {
    if (request.path == "/api/health") {
      return FakeReply::json(
          R"({"configured":true,"provider":"OpenAI","model":"gpt-test","retention":")" + std::string(RETENTION) + "\"}");
    }
    if (!answer_interview) {
      FakeReply reply;
      reply.never = true;
      return reply;
    }
    return FakeReply::json(
        R"({"schemaVersion":1,"message":"Noted.","facts":[{"topic":"goal","text":"Report","sourceIds":["u1"]}],)"
        R"("questions":[],"unknowns":["trigger"],"readyForBrief":false})");
  }};
  std::filesystem::path root;

  // `service` is declared before `root`, so the server already exists and `base_url()` is valid
  // when the environment is set here.
  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmar-bench-XXXXXX").string();
    // `mkdtemp` replaces the trailing XXXXXX in place, so the pattern string must stay writable
    // and end in those six characters.
    root = mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "Quellmar");
    std::ofstream(root / "Quellmar" / "ai-config.json") << R"({"apiAccessToken":")" << std::string(40, 'k') << "\"}";
    // The last argument of 1 overwrites any inherited value, so the run reads this temporary
    // folder and fake service.
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("QUELLMAR_SERVICE_BASE_URL", service.base_url().c_str(), 1);
  }
  // Runs at static destruction, after main returns, and removes the temporary folder with its
  // config.
  ~Bench() { std::filesystem::remove_all(root); }

  static InterviewRequest request() {
    std::vector<Turn> turns{{"u1", "user", "I build the weekly report."}};
    return InterviewRequest{1, "api", std::nullopt, turns, SharingConsent{true, "Quellmar API", "OpenAI", RETENTION, turns}};
  }
};

// A function-local static, built on the first call. Main calls it before any benchmark so that the
// server start and the `setenv` calls are not timed.
Bench& bench() {
  static Bench instance;
  return instance;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_full_exchange(benchmark::State& state) {
  bench().answer_interview = true;
  AiState ai;
  for (auto _ : state) {
    auto result = run_interview(Bench::request(), ai);
    if (!result) state.SkipWithError("the exchange failed");
  }
}

// From the cancel to the run's return, while the run waits for the interview reply.
void BM_cancel_latency(benchmark::State& state) {
  bench().answer_interview = false;
  AiState ai;
  for (auto _ : state) {
    // Waiting is relative to the requests already seen. With 6 recorded, the wait ends at 8: this
    // run's health check and its interview request.
    std::size_t before = bench().service.requests().size();
    auto run = std::async(std::launch::async, [&] { return run_interview(Bench::request(), ai); });
    bench().service.wait_for_requests(before + 2);  // health, then the interview that never ends
    // The clock starts only once the interview request has reached the server, so an iteration
    // times just the cancel and the return.
    auto start = std::chrono::steady_clock::now();
    cancel_interview(ai);
    auto result = run.get();
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    // A success, or any error other than `CANCELLED`, marks the benchmark as errored.
    if (result || result.error() != errors::CANCELLED) state.SkipWithError("not cancelled");
  }
  // Restored so that a benchmark running later gets answered interviews.
  bench().answer_interview = true;
}

// How long a run takes whose deadline strikes while it waits (deadline shortened to 200 ms).
void BM_deadline(benchmark::State& state) {
  bench().answer_interview = false;
  AiState ai(AiSettings{.interview_deadline = SHORT_DEADLINE});
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = run_interview(Bench::request(), ai);
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    if (result || result.error() != errors::TIMEOUT_INTERVIEW) state.SkipWithError("no time-out");
  }
  bench().answer_interview = true;
}

BENCHMARK(BM_full_exchange)->Unit(benchmark::kMillisecond)->MinTime(0.3);
// Manual time with a fixed count: each iteration reports only the span from cancel to return that
// it measured itself.
BENCHMARK(BM_cancel_latency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_deadline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
}  // namespace quellmar::ai

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quellmar::ai::bench();
  quellmar::bench::RatioReporter reporter;  // times in ms
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  if (t.count("BM_cancel_latency")) {
    // The reporter keeps times in milliseconds, so dividing by 1000 gives the fraction of a
    // second; 5 ms prints 0.0050.
    std::printf("ratio cancel_latency_vs_1s %.4f\n", t["BM_cancel_latency"] / 1000.0);
    if (t.count("BM_full_exchange")) {
      std::printf("ratio cancel_latency_vs_full_exchange %.3f\n", t["BM_cancel_latency"] / t["BM_full_exchange"]);
    }
  }
  if (t.count("BM_deadline")) {
    std::printf("ratio deadline_run_vs_deadline %.3f\n",
                t["BM_deadline"] / static_cast<double>(quellmar::ai::SHORT_DEADLINE.count()));
  }
  benchmark::Shutdown();
  return 0;
}
