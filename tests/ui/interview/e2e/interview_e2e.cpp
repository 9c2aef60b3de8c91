// The real program (start-up, commands, interviewer, shell) with its own page
// plus a driver script, against a fake Ollama server on a free loopback port that
// the interviewer is pointed at. The page reports its findings; the program then
// checks what reached the fake server.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_http_server.h"
#include "main/startup.h"

namespace quellmar {
extern const AssetTable INTERVIEW_E2E_PAGE_FILES;
}

namespace {

using nlohmann::json;
using quellmar::ai::testing::FakeHttpServer;
using quellmar::ai::testing::FakeReply;
using quellmar::ai::testing::FakeRequest;

json model_entry(const std::string& name) {
  return {{"name", name}, {"size", 3'000'000'000LL}, {"digest", "sha256:" + std::string(64, 'a')}};
}

// The answer cites the first user turn, which the request's answer schema lists.
FakeReply chat_answer(const FakeRequest& request) {
  json body = json::parse(request.body, nullptr, false);
  const json* ids = body.is_object() ? &body["format"]["properties"]["facts"]["items"]["properties"]["sourceIds"]["items"]["enum"]
                                     : nullptr;
  std::string first = ids && ids->is_array() && !ids->empty() ? ids->at(0).get<std::string>() : "missing";
  json answer = {
      {"schemaVersion", 1},
      {"message", "Thanks, noted."},
      {"facts", {{{"topic", "goal"}, {"text", "Combine the weekly sales reports. Then email them."}, {"sourceIds", {first}}}}},
      {"questions",
       {{{"id", "q_trigger"}, {"topic", "trigger"}, {"prompt", "When do the reports arrive?"}, {"reason", "Sets the start."}}}},
      {"unknowns", {"trigger"}},
      {"readyForBrief", false}};
  json reply = {{"model", "gemma4:e4b-it-q4_K_M"}, {"done", true}, {"done_reason", "stop"},
                {"message", {{"role", "assistant"}, {"content", answer.dump()}}}};
  return FakeReply::json(reply.dump());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quellmar;
  FakeHttpServer ollama{[](const FakeRequest& request) {
                          if (request.path == "/api/tags") {
                            return FakeReply::json(json{{"models", {model_entry("gemma4:e4b-it-q4_K_M")}}}.dump());
                          }
                          if (request.path == "/api/show") return FakeReply::json(R"({"details":{"format":"gguf"}})");
                          if (request.path == "/api/chat") return chat_answer(request);
                          return FakeReply::json("{}", 404);
                        }};

  int passed = 0;
  int failed = 0;
  bool done = false;
  StartupOptions options;
  options.page_files = INTERVIEW_E2E_PAGE_FILES;
  options.ai_settings.ollama_base_url = ollama.base_url();
  options.extra_commands = [&](ShellCall& call) {
    if (call.name == "probe_report") {
      bool ok = call.args.value("ok", false);
      (ok ? passed : failed)++;
      std::printf("%s %s : %s\n", ok ? "PASS" : "FAIL", call.args.value("name", "?").c_str(),
                  call.args.value("detail", "").c_str());
    } else if (call.name == "probe_done") {
      done = true;
    } else {
      return false;
    }
    std::fflush(stdout);
    call.reply(true, "null");
    return true;
  };
  int code = app_main(argc, argv, options);

  // The page sent the typed answer to the model, once, after the status check.
  std::string order;
  bool sent_answer = false;
  for (const auto& request : ollama.requests()) {
    order += request.path + " ";
    if (request.path == "/api/chat") sent_answer = request.body.find("Every Friday I combine three sales reports") != std::string::npos;
  }
  bool requests_ok = order == "/api/tags /api/show /api/tags /api/show /api/chat " && sent_answer;
  std::printf("%s the fake Ollama saw %s\n", requests_ok ? "PASS" : "FAIL", order.c_str());
  if (!requests_ok) failed++;
  if (!done) {
    std::printf("FAIL the page did not finish\n");
    failed++;
  }
  std::printf("interview e2e: %d passed, %d failed, exit %d\n", passed, failed, code);
  std::fflush(nullptr);
  std::_Exit(failed == 0 && code == 0 ? 0 : 1);
}
