// The three interviewer commands end to end: build/quellmar-headless against the fake Ollama and
// the fake interview service.
#include <gtest/gtest.h>

#include "ai/validation.h"
#include "headless_process.h"
#include "interview_fixtures.h"

namespace quellmar::ai {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using json = nlohmann::json;
using quellmar::testing::HeadlessProcess;

json turns_json() {
  json turns = json::array();
  for (const Turn& turn : sample_turns()) turns.push_back(to_json_value(turn));
  return turns;
}

json local_request_json() { return {{"schemaVersion", 1}, {"mode", "local"}, {"model", "gemma4:e2b-it-qat"}, {"turns", turns_json()}}; }

json api_request_json() {
  return {{"schemaVersion", 1},
          {"mode", "api"},
          {"turns", turns_json()},
          {"consent",
           {{"confirmed", true}, {"provider", "Quellmar API"}, {"providerName", "OpenAI"}, {"retention", RETENTION},
            {"turns", turns_json()}}}};
}

class HeadlessInterviewer : public ::testing::Test {
 protected:
  FakeOllama ollama;
  FakeHttpServer service{[](const FakeRequest& request) {
    return request.path == "/api/health" ? FakeReply::json(health_reply().dump()) : FakeReply::json(answer_json().dump());
  }};
  PrivateFolder folder;
  std::filesystem::path root = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "workspace";
  std::unique_ptr<HeadlessProcess> driver;

  void SetUp() override {
    folder.write_token(TOKEN);
    std::filesystem::create_directories(root);
    driver = std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--root", root.string(), "--sampler", "none", "--ollama-url",
                                 ollama.server().base_url()},
        std::map<std::string, std::string>{{"LOCALAPPDATA", std::getenv("LOCALAPPDATA")},
                                           {"QUELLMAR_SERVICE_BASE_URL", service.base_url()},
                                           {"http_proxy", "http://127.0.0.1:9"},
                                           {"HTTPS_PROXY", "http://127.0.0.1:9"}});
  }

  json reply_to(const json& id) {
    for (;;) {
      auto reply = driver->read_reply(30s);
      if (!reply) return nullptr;
      if ((*reply)["id"] == id) return *reply;
      pending[(*reply)["id"].dump()] = *reply;
    }
  }
  std::map<std::string, json> pending;
};

TEST_F(HeadlessInterviewer, ProviderStatusOfBothModes) {
  auto local = driver->call("ai_status", {{"mode", "local"}, {"model", "gemma4:e2b-it-qat"}});
  ASSERT_EQ(local["ok"], true) << local.dump();
  EXPECT_EQ(local["value"]["available"], true);
  EXPECT_EQ(local["value"]["model"], "gemma4:e2b-it-qat");
  EXPECT_EQ(local["value"]["models"], json({"gemma4:e4b-it-q4_K_M", "gemma4:e2b-it-qat"}));

  auto api = driver->call("ai_status", {{"mode", "api"}, {"model", nullptr}});
  ASSERT_EQ(api["ok"], true) << api.dump();
  EXPECT_EQ(api["value"]["available"], true);
  EXPECT_EQ(api["value"]["providerName"], "OpenAI");
  EXPECT_EQ(api["value"]["code"], nullptr);

  // Two checks at once are both answered.
  driver->send("one", "ai_status", {{"mode", "local"}});
  driver->send("two", "ai_status", {{"mode", "api"}});
  EXPECT_EQ(reply_to("one")["value"]["mode"], "local");
  json two = pending.contains("\"two\"") ? pending["\"two\""] : reply_to("two");
  EXPECT_EQ(two["value"]["mode"], "api");

  auto unknown = driver->call("ai_status", {{"mode", "API"}});
  EXPECT_EQ(unknown["error"], json({{"code", "invalid_request"}, {"message", errors::INVALID_REQUEST.message}}));
  auto no_mode = driver->call("ai_status");
  EXPECT_EQ(no_mode["error"], "invalid args `mode` for command `ai_status`: command ai_status missing required key mode");
}

TEST_F(HeadlessInterviewer, BothRoadsOfTheInterviewAnswerWithACheckedResponse) {
  auto local = driver->call("ai_interview", {{"request", local_request_json()}});
  ASSERT_EQ(local["ok"], true) << local.dump();
  EXPECT_EQ(local["value"]["message"], "Thanks, noted.");
  EXPECT_EQ(local["value"]["readyForBrief"], false);
  EXPECT_EQ(ollama.paths(), (std::vector<std::string>{"/api/tags", "/api/show", "/api/chat"}));

  auto api = driver->call("ai_interview", {{"request", api_request_json()}});
  ASSERT_EQ(api["ok"], true) << api.dump();
  EXPECT_EQ(api["value"], json::parse(to_json_text(*validate_response(answer_json(), sample_turns()))));
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[1].headers["authorization"], std::string("Bearer ") + TOKEN);

  json no_consent = api_request_json();
  no_consent.erase("consent");
  auto refused = driver->call("ai_interview", {{"request", no_consent}});
  EXPECT_EQ(refused["error"]["code"], "sharing_consent_required");
  EXPECT_EQ(service.requests().size(), 3u) << "the health request only";
}

TEST_F(HeadlessInterviewer, ARequestThatDoesNotReadIsAPlainTextRefusal) {
  json request = local_request_json();
  request["extra"] = 1;
  auto reply = driver->call("ai_interview", {{"request", request}});
  ASSERT_TRUE(reply["error"].is_string()) << reply.dump();
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("invalid args `request` for command `ai_interview`: "));
  EXPECT_TRUE(ollama.paths().empty());
}

TEST_F(HeadlessInterviewer, CancelAnswersAtOnceAndTheCancelledCallEndsWithCancelled) {
  ollama.set_chat(never_answers());
  driver->send("first", "ai_interview", {{"request", local_request_json()}});
  ASSERT_TRUE(ollama.server().wait_for_requests(3));
  driver->send("second", "ai_interview", {{"request", local_request_json()}});
  EXPECT_EQ(reply_to("second")["error"]["code"], "busy");

  // Without the wake the call would wait for its 120-second deadline, far past the reply's wait.
  driver->send("cancel", "ai_cancel");
  json cancelled = reply_to("first");
  EXPECT_EQ(cancelled["error"], json({{"code", "cancelled"}, {"message", errors::CANCELLED.message}}));
  json cancel_reply = pending.contains("\"cancel\"") ? pending["\"cancel\""] : reply_to("cancel");
  EXPECT_EQ(cancel_reply["ok"], true);
  EXPECT_EQ(cancel_reply["value"], nullptr);

  ollama.set_chat(FakeReply::json(chat_reply(answer_json().dump()).dump()));
  auto again = driver->call("ai_interview", {{"request", local_request_json()}});
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(driver->call("ai_cancel")["value"], nullptr) << "nothing in flight";
}

TEST_F(HeadlessInterviewer, TheTokenNeverAppearsInTheDriversOutput) {
  std::string output;
  for (const json& request : {api_request_json(), local_request_json()}) {
    output += driver->call("ai_interview", {{"request", request}}).dump();
  }
  output += driver->call("ai_status", {{"mode", "api"}}).dump();
  driver->close_input();
  EXPECT_EQ(driver->wait_exit(10s), 0);
  output += driver->error_output();
  EXPECT_EQ(output.find(TOKEN), std::string::npos);
}

// The driver's local interview stays on this computer: any other address is a usage error.
TEST(HeadlessDriver, TakesOnlyALoopbackOllamaAddressWithAPort) {
  PrivateFolder folder;
  const std::string root = std::filesystem::path(std::getenv("LOCALAPPDATA")).string();
  for (const char* url : {"http://localhost:11434", "https://127.0.0.1:11434", "http://127.0.0.2:11434",
                          "http://127.0.0.1", "http://127.0.0.1:", "http://127.0.0.1:0", "http://127.0.0.1:08080",
                          "http://127.0.0.1:65536", "http://127.0.0.1:11434/", "http://127.0.0.1:+1"}) {
    HeadlessProcess driver({"--root", root, "--sampler", "none", "--ollama-url", url});
    EXPECT_EQ(driver.wait_exit(30s), 64) << url;
    EXPECT_NE(driver.error_output().find("usage: quellmar-headless"), std::string::npos) << url;
  }
  HeadlessProcess without_value({"--root", root, "--sampler", "none", "--ollama-url"});
  EXPECT_EQ(without_value.wait_exit(30s), 64);
}

}  // namespace
}  // namespace quellmar::ai
