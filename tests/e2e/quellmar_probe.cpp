// The real program (start-up, state, commands, setup and close handlers, shell)
// with the probe page in place of the web interface. The page reports what it
// finds; "probe_ready" prints READY so a test can act on the running window.
//   quellmar-probe SCENARIO        (commands, observe, observe-close, late-replies)
// In "late-replies" a stand-in interview service on loopback holds every interview
// 10.5 to 14.5 s, past the web engine's idle time; QUELLMAR_PROBE_ROUNDS sets how
// many interviews the page holds (8 when unset).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "fake_http_server.h"
#include "main/startup.h"

namespace quellmar {
extern const AssetTable PROBE_PAGE_FILES;
}

namespace {

using quellmar::ai::testing::FakeHttpServer;
using quellmar::ai::testing::FakeReply;
using quellmar::ai::testing::FakeRequest;

constexpr const char* RETENTION = "Interview text is kept for 30 days, then deleted.";

// The interview service, answering each interview after a random hold past the
// engine's idle time; the seed is printed so a failing run can be repeated.
std::unique_ptr<FakeHttpServer> start_slow_service(unsigned seed) {
  auto random = std::make_shared<std::pair<std::mutex, std::mt19937>>();
  random->second.seed(seed);
  auto server = std::make_unique<FakeHttpServer>([random](const FakeRequest& request) {
    if (request.path == "/api/health") {
      return FakeReply::json(nlohmann::json{{"configured", true}, {"provider", "OpenAI"}, {"model", "gpt-test"},
                                            {"retention", RETENTION}}
                                 .dump());
    }
    FakeReply reply = FakeReply::json(
        nlohmann::json{{"schemaVersion", 1},
                       {"message", "Thanks, noted."},
                       {"facts", {{{"topic", "goal"}, {"text", "Weekly sales report"}, {"sourceIds", {"u1"}}}}},
                       {"questions", nlohmann::json::array()},
                       {"unknowns", {"trigger"}},
                       {"readyForBrief", false}}
            .dump());
    std::lock_guard lock(random->first);
    reply.delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(10500, 14500)(random->second));
    return reply;
  });
  setenv("QUELLMAR_SERVICE_BASE_URL", server->base_url().c_str(), 1);
  const char* local = std::getenv("LOCALAPPDATA");
  std::filesystem::path folder = std::filesystem::path(local ? local : ".") / "Quellmar";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "ai-config.json") << R"({"apiAccessToken":"tok_3f9a8c7d6e5b4a39281706f5e4d3c2b1a0"})";
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quellmar;
  std::string scenario = argc > 1 ? argv[1] : "commands";
  int failed = 0;
  int passed = 0;
  nlohmann::json config{{"scenario", scenario}, {"port", 9}};
  std::unique_ptr<FakeHttpServer> service;
  if (scenario == "late-replies") {
    unsigned seed = std::random_device{}();
    const char* rounds = std::getenv("QUELLMAR_PROBE_ROUNDS");
    config["rounds"] = rounds && *rounds ? std::atoi(rounds) : 8;
    config["retention"] = RETENTION;
    config["seed"] = seed;
    std::printf("seed %u\n", seed);
    service = start_slow_service(seed);
  }
  StartupOptions options;
  options.page_files = PROBE_PAGE_FILES;
  options.extra_commands = [&](ShellCall& call) {
    if (call.name == "probe_config") {
      call.reply(true, config.dump());
    } else if (call.name == "probe_report") {
      bool ok = call.args.value("ok", false);
      (ok ? passed : failed)++;
      std::printf("%s %s : %s\n", ok ? "PASS" : "FAIL", call.args.value("name", "?").c_str(),
                  call.args.value("detail", "").c_str());
      call.reply(true, "null");
    } else if (call.name == "probe_ready") {
      std::printf("READY\n");
      call.reply(true, "null");
    } else if (call.name == "probe_done") {
      std::printf("DONE\n");
      call.reply(true, "null");
    } else {
      return false;
    }
    std::fflush(stdout);
    return true;
  };
  int code = app_main(argc, argv, options);
  std::printf("quellmar-probe %s: %d passed, %d failed, exit %d\n", scenario.c_str(), passed, failed, code);
  std::fflush(nullptr);
  std::_Exit(failed == 0 ? code : 1);
}
