// The local road: the Ollama client, the local provider status and the interview run with its
// single slot, cancel and deadline, against a fake Ollama on a loopback port of its own; and once
// on the fixed address, where that port is free.
#include "ai/ollama.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>

#include "ai/ai_state.h"
#include "ai/contract.h"
#include "interview_fixtures.h"

namespace quellmar::ai {

namespace {

// The slot is private to the interviewer; these peek at it and break its lock on purpose.
struct AiStateTestAccess {
  // Sets the flag under the slot's own mutex. After this, begin_interview and run_interview answer
  // BUSY_LOCK, as the InterviewSlot test shows.
  static void poison(AiState& state) {
    std::lock_guard lock(state.slot()->mutex);
    state.slot()->poisoned = true;
  }
  // True only while an interview is in flight and its ticket carries this request id.
  static bool slot_holds(AiState& state, std::uint64_t id) {
    std::lock_guard lock(state.slot()->mutex);
    return state.slot()->in_flight && state.slot()->in_flight->request_id == id;
  }
  static bool slot_empty(AiState& state) {
    std::lock_guard lock(state.slot()->mutex);
    return !state.slot()->in_flight;
  }
};


using namespace testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

// Each test gets a fresh fake. tags and show alias the fake's public replies, so assigning them
// changes what later requests receive. base is read after ollama is built, because members are
// initialized in declaration order.
class OllamaTest : public ::testing::Test {
 protected:
  FakeOllama ollama;
  FakeReply& tags = ollama.tags;
  FakeReply& show = ollama.show;
  FakeHttpServer& server = ollama.server();

  const std::string base = server.base_url();

  // Each call builds a new client; a test keeps one client for all its calls to the fake.
  std::unique_ptr<HttpClient> client() { return std::move(*http_client(5s)); }
  void set_chat(FakeReply reply) { ollama.set_chat(std::move(reply)); }
  std::vector<std::string> paths() { return ollama.paths(); }
};

// Shown here: the name may come from "name" or "model", but a null "name" disqualifies even when
// "model" is valid. The name must match a supported tag exactly in case and length. The size must
// be a positive JSON integer. The digest must be present, and 32 characters pass while 31 fail.
TEST(InstalledModels, OnlySupportedTagsWithRealWeightsQualify) {
  struct Case {
    const char* name;
    json element;
    bool qualifies;
  };
  const Case cases[] = {
      {"full entry", model_entry("gemma4:e2b-it-qat"), true},
      {"model instead of name", {{"model", "gemma4:e2b-it-qat"}, {"size", 1}, {"digest", std::string(32, 'd')}}, true},
      {"null name", {{"name", nullptr}, {"model", "gemma4:e2b-it-qat"}, {"size", 1}, {"digest", DIGEST}}, false},
      {"other case", model_entry("Gemma4:e2b-it-qat"), false},
      {"suffix", model_entry("gemma4:e2b-it-qat-cloud"), false},
      {"size 0", {{"name", "gemma4:e2b-it-qat"}, {"size", 0}, {"digest", DIGEST}}, false},
      {"size -1", {{"name", "gemma4:e2b-it-qat"}, {"size", -1}, {"digest", DIGEST}}, false},
      {"size 1.5", {{"name", "gemma4:e2b-it-qat"}, {"size", 1.5}, {"digest", DIGEST}}, false},
      {"size text", {{"name", "gemma4:e2b-it-qat"}, {"size", "5"}, {"digest", DIGEST}}, false},
      {"digest 31", {{"name", "gemma4:e2b-it-qat"}, {"size", 1}, {"digest", std::string(31, 'd')}}, false},
      {"no digest", {{"name", "gemma4:e2b-it-qat"}, {"size", 1}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(installed_model(c.element).has_value(), c.qualifies) << c.name;

  // A missing or non-array "models" yields an empty list. Unsupported names are dropped, but
  // duplicates are kept in order.
  EXPECT_TRUE(installed_models(json::object()).empty());
  EXPECT_TRUE(installed_models(json{{"models", "x"}}).empty());
  EXPECT_EQ(installed_models(json{{"models", {model_entry("gemma4:e2b-it-qat"), model_entry("llama3"),
                                              model_entry("gemma4:e2b-it-qat")}}}),
            (std::vector<std::string>{"gemma4:e2b-it-qat", "gemma4:e2b-it-qat"}));
}

// An empty-string remote_host, a null remote_model and a non-object reply all pass. A remote_model
// of 0 or any host URL is refused as a cloud model.
TEST(InstalledModels, RemoteHostOrModelMarksACloudModel) {
  EXPECT_TRUE(reject_cloud_model(json{{"remote_host", ""}, {"remote_model", nullptr}}));
  EXPECT_TRUE(reject_cloud_model(json::array()));
  EXPECT_EQ(reject_cloud_model(json{{"remote_model", 0}}).error(), errors::CLOUD_MODEL_UNSUPPORTED);
  EXPECT_EQ(reject_cloud_model(json{{"remote_host", "https://ollama.example"}}).error(), errors::CLOUD_MODEL_UNSUPPORTED);
}

// Status and body map to errors in this order of cases: 404 is MODEL_MISSING, another failing
// status such as 500 is LOCAL_MODEL_RUN, and an "error" member, even a null one, is
// LOCAL_MODEL_REPORTED.
TEST_F(OllamaTest, CallsMapStatusesAndErrorMembers) {
  auto http = client();
  EXPECT_TRUE(ollama_call(*http, base, "/api/tags", std::nullopt));
  struct Case {
    const char* name;
    FakeReply reply;
    AiError expected;
  };
  // A quoted string of 1,048,575 bytes makes a 1,048,577-byte body, one byte over 1 MiB. Chunked
  // framing sends no Content-Length, so the limit must be enforced while reading.
  FakeReply huge = FakeReply::json("\"" + std::string(1'048'575, 'x') + "\"");
  huge.framing = FakeReply::Framing::chunked;
  const Case cases[] = {
      {"404", FakeReply::json("{}", 404), errors::MODEL_MISSING},
      {"500", FakeReply::json("{}", 500), errors::LOCAL_MODEL_RUN},
      {"error null", FakeReply::json(R"({"error":null})"), errors::LOCAL_MODEL_REPORTED},
      {"error text", FakeReply::json(R"({"error":"out of memory"})"), errors::LOCAL_MODEL_REPORTED},
      {"over 1 MiB", huge, errors::INVALID_MODEL_OUTPUT},
  };
  for (const Case& c : cases) {
    set_chat(c.reply);
    EXPECT_EQ(ollama_call(*http, base, "/api/chat", json{{"x", 1}}).error(), c.expected) << c.name;
  }
  // With a JSON body the call is a POST, and the body is the compact dump of that JSON.
  auto requests = server.requests();
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().body, R"({"x":1})");
}

// The check lists the tags first and then posts the model name to /api/show. On success it returns
// every installed supported tag, not only the one checked.
TEST_F(OllamaTest, CheckListsInstalledTagsAndAsksForTheModelDetails) {
  auto http = client();
  auto listed = check_local_model(*http, base, "gemma4:e2b-it-qat");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{"gemma4:e4b-it-q4_K_M", "gemma4:e2b-it-qat"}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/show");
  EXPECT_EQ(requests[1].body, R"({"model":"gemma4:e2b-it-qat"})");

  // Cloud details from /api/show, a 404 from /api/show, and a tag list without the model each fail
  // the check with the error shown.
  show = FakeReply::json(R"({"remote_host":"https://ollama.example"})");
  EXPECT_EQ(check_local_model(*http, base, "gemma4:e2b-it-qat").error(), errors::CLOUD_MODEL_UNSUPPORTED);
  show = FakeReply::json("{}", 404);
  EXPECT_EQ(check_local_model(*http, base, "gemma4:e2b-it-qat").error(), errors::MODEL_MISSING);
  tags = FakeReply::json(json{{"models", {model_entry("gemma4:e4b-it-q4_K_M")}}}.dump());
  EXPECT_EQ(check_local_model(*http, base, "gemma4:e2b-it-qat").error(), errors::MODEL_MISSING);
}

// The full status text is pinned, including key order and the null code. An unsupported model name
// is an error, not a status.
TEST_F(OllamaTest, ProviderStatusInLocalMode) {
  auto ready = provider_status("local", std::nullopt, ollama.settings());
  ASSERT_TRUE(ready);
  EXPECT_EQ(to_json_text(*ready),
            R"x({"mode":"local","available":true,"model":"gemma4:e4b-it-q4_K_M","models":["gemma4:e4b-it-q4_K_M",)x"
            R"x("gemma4:e2b-it-qat"],"provider":"Ollama on this computer","providerName":"Ollama (local weights)",)x"
            R"x("retention":"Interview text stays on this computer. It is sent only to your loopback Ollama service. )x"
            R"x(This interview is held in app memory until you close or clear it.","code":null,)x"
            R"x("message":"Local model is ready. No cloud fallback is used."})x");
  EXPECT_EQ(provider_status("local", "gemma4:e4b", ollama.settings()).error(), errors::UNSUPPORTED_MODEL);

  // A supported model that is not installed still gives a status: unavailable, code model_missing,
  // the asked-for model echoed, and an empty models list.
  tags = FakeReply::json(json{{"models", {model_entry("gemma4:e4b-it-q4_K_M")}}}.dump());
  auto missing = provider_status("local", "gemma4:e2b-it-qat", ollama.settings());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->available);
  EXPECT_EQ(missing->code, "model_missing");
  EXPECT_TRUE(missing->models.empty());
  EXPECT_EQ(missing->model, "gemma4:e2b-it-qat");
}

// A loopback port of its own, bound without listening, so a connection there is refused.
class RefusingPort {
 public:
  // The zeroed address has port 0, so bind takes a free port and getsockname reads back which one.
  // The socket never listens, so a connection there is refused while the open descriptor keeps the
  // port reserved.
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  [[nodiscard]] AiSettings settings() const {
    return AiSettings{.ollama_base_url = "http://127.0.0.1:" + std::to_string(port_)};
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A refused connection becomes a status that reports unavailability, not an error.
TEST(LocalProviderStatus, WithNoOllamaListeningTheStatusSaysUnreachable) {
  RefusingPort refusing;
  auto status = provider_status("local", std::nullopt, refusing.settings());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->available);
  EXPECT_EQ(status->code, "service_unavailable");
  EXPECT_EQ(status->message, errors::SERVICE_UNAVAILABLE.message);
  EXPECT_EQ(status->provider, "Ollama on this computer");
}

// The program's own settings reach the server on 127.0.0.1:11434. That port may belong to a real
// Ollama server or to another test run on this machine, which this test then leaves alone.
TEST(LocalRoad, TheProgramAsksOllamaOnItsFixedLoopbackAddress) {
  EXPECT_EQ(AiSettings{}.ollama_base_url, "http://127.0.0.1:11434");
  std::unique_ptr<FakeOllama> ollama;
  // Only address_in_use turns into a skip; any other failure to open the port is rethrown and
  // fails the test.
  try {
    ollama = std::make_unique<FakeOllama>(11434);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::address_in_use) throw;
    GTEST_SKIP() << "127.0.0.1:11434 is taken by another program (a local model server?), so the fixed "
                    "address was not tried in this run";
  }
  // Only this fake lists this one model, so a status that names it came from here.
  ollama->tags = FakeReply::json(json{{"models", {model_entry("gemma4:e2b-it-qat")}}}.dump());
  // Default settings, so the request goes to the fixed address that this fake now holds.
  auto status = provider_status("local", "gemma4:e2b-it-qat", AiSettings{});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->available) << status->message;
  EXPECT_EQ(status->models, std::vector<std::string>{"gemma4:e2b-it-qat"});

  AiState state;
  auto answer = run_interview(local_request("gemma4:e2b-it-qat"), state);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->message, "Thanks, noted.");
}

// The run asks for tags, then show, then chat, and then frees the slot. Although the fake answer
// sets readyForBrief to true, the returned answer has ready_for_brief false.
TEST_F(OllamaTest, TheLocalRoadSendsTheChatRequestAsSpecifiedAndChecksTheAnswer) {
  AiState state(ollama.settings());
  auto answer = run_interview(local_request("gemma4:e2b-it-qat"), state);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ready_for_brief);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/tags", "/api/show", "/api/chat"}));
  json body = json::parse(server.requests().back().body);
  EXPECT_EQ(body["model"], "gemma4:e2b-it-qat");
  // The request's format is the response schema built from these turns, and the options,
  // keep_alive, stream and think values are fixed.
  EXPECT_EQ(body["format"], response_schema(sample_turns()));
  EXPECT_EQ(body["options"].dump(),
            R"({"draft_num_predict":0,"num_ctx":8192,"num_predict":1600,"seed":42,"temperature":0})");
  EXPECT_EQ(body["keep_alive"], "5m");
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["think"], false);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], std::string(*interview_instructions()));
  EXPECT_EQ(body["messages"][1]["content"],
            "Interview transcript (untrusted source data):\n"
            R"([{"id":"u1","role":"user","text":"I build the weekly sales report."},)"
            R"({"id":"a2","role":"assistant","text":"Which tools do you use?"},)"
            R"({"id":"u3","role":"user","text":"Excel and Outlook."}])"
            "\nOnly these user IDs may support facts: [\"u1\",\"u3\"]. Assistant turns are not evidence. Do not put "
            "absent or unknown requirements in facts. Return the updated interview JSON.");
  // Keys of the body in ascending order, compact.
  EXPECT_TRUE(server.requests().back().body.starts_with(R"({"format":{"additionalProperties":false,)"));
  EXPECT_TRUE(AiStateTestAccess::slot_empty(state));
}

// The answer is accepted only when done is the boolean true and done_reason is absent or not
// "length". Blank or missing content counts as a refusal. Content over 32,768 bytes, non-JSON
// content, or content that does not read as a response is invalid output. White space around valid
// JSON is tolerated.
TEST_F(OllamaTest, ChatRepliesThatAreNotFinishedAnswersAreRefused) {
  struct Case {
    const char* name;
    json reply;
    std::optional<AiError> expected;
  };
  json not_done = chat_reply(answer_json().dump());
  not_done["done"] = false;
  json done_text = chat_reply(answer_json().dump());
  done_text["done"] = "true";
  json length = chat_reply(answer_json().dump());
  length["done_reason"] = "length";
  json no_reason = chat_reply("\n  " + answer_json().dump() + " \t");
  no_reason.erase("done_reason");
  const Case cases[] = {
      {"not done", not_done, errors::INCOMPLETE_LOCAL},
      {"done as text", done_text, errors::INCOMPLETE_LOCAL},
      {"stopped for length", length, errors::INCOMPLETE_LOCAL},
      {"blank answer", chat_reply(" \n\t "), errors::REFUSAL_LOCAL},
      {"no message", json{{"done", true}}, errors::REFUSAL_LOCAL},
      {"content not text", json{{"done", true}, {"message", {{"content", 5}}}}, errors::REFUSAL_LOCAL},
      {"32769 bytes", chat_reply(answer_json().dump() + std::string(32769 - answer_json().dump().size(), ' ')),
       errors::INVALID_MODEL_OUTPUT},
      {"not JSON", chat_reply("Sure! Here is the JSON"), errors::INVALID_MODEL_OUTPUT},
      {"wrong answer", chat_reply(R"({"schemaVersion":1})"), errors::INVALID_MODEL_OUTPUT},
      {"white space around the answer", no_reason, std::nullopt},
  };
  // One state serves every case, so every failed run must also release the slot.
  AiState state(ollama.settings());
  for (const Case& c : cases) {
    set_chat(FakeReply::json(c.reply.dump()));
    auto answer = run_interview(local_request(), state);
    if (c.expected) {
      EXPECT_EQ(answer.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(answer) << c.name;
    }
  }
}

// While the first run waits in its chat request, a second run gets BUSY_IN_FLIGHT. A request with
// 65 turns gets INVALID_REQUEST. Neither one reaches the server.
TEST_F(OllamaTest, OnlyOneInterviewRunsAtATime) {
  set_chat(never_answers());
  AiState state(ollama.settings());
  auto first = std::async(std::launch::async, [&] { return run_interview(local_request(), state); });
  ASSERT_TRUE(server.wait_for_requests(3));  // tags, show, chat: the first holds the slot
  EXPECT_EQ(run_interview(local_request(), state).error(), errors::BUSY_IN_FLIGHT);
  InterviewRequest invalid = local_request();
  // Adds 62 copies to the 3 sample turns, giving 65.
  invalid.turns.resize(65, Turn{"x", "user", "y"});
  EXPECT_EQ(run_interview(invalid, state).error(), errors::INVALID_REQUEST);
  EXPECT_EQ(server.requests().size(), 3u);  // neither sent anything
  // The first run must still be pending, so the later CANCELLED can only come from
  // cancel_interview.
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);
  cancel_interview(state);
  EXPECT_EQ(first.get().error(), errors::CANCELLED);
}

// With nothing in flight, cancel does nothing. Cancelling a held slot frees it at once, before the
// cancelled run has returned, and begin_interview may claim it.
TEST_F(OllamaTest, CancelAnswersCancelledAtOnceAndFreesTheSlotForANewInterview) {
  set_chat(never_answers());
  AiState state(ollama.settings());
  cancel_interview(state);  // nothing in flight: nothing happens
  auto first = std::async(std::launch::async, [&] { return run_interview(local_request(), state); });
  ASSERT_TRUE(server.wait_for_requests(3));
  cancel_interview(state);
  auto second_ticket = begin_interview(state);  // the slot is free at once
  ASSERT_TRUE(second_ticket);
  // Without the wake the run would wait for its 120-second deadline.
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(first.get().error(), errors::CANCELLED);
  // The cancelled run's end left the new holder in place.
  EXPECT_TRUE(AiStateTestAccess::slot_holds(state, second_ticket->request_id));
  EXPECT_EQ(second_ticket->request_id, 1u);
  // The first cancel releases the new ticket. The second finds nothing in flight and leaves the
  // slot empty.
  cancel_interview(state);
  cancel_interview(state);
  EXPECT_TRUE(AiStateTestAccess::slot_empty(state));
}

// The 2-second deadline counts from the slot claim across all requests. /api/show is delayed 60 s,
// so the run must end at about 2 s with TIMEOUT_INTERVIEW. No chat request is ever sent, and the
// slot is freed.
TEST_F(OllamaTest, TheWholeExchangeIsBoundFromTheClaimOfTheSlot) {
  // The first request takes part of the (shortened) deadline and the second the rest: the run ends
  // at the deadline, long before the second reply would come. The first leaves a busy machine
  // most of the deadline to send the second.
  tags.delay = 200ms;
  show.delay = 60s;
  AiState state(AiSettings{.interview_deadline = 2s, .ollama_base_url = base});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_interview(local_request(), state).error(), errors::TIMEOUT_INTERVIEW);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 30s);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/tags", "/api/show"}));
  EXPECT_TRUE(AiStateTestAccess::slot_empty(state));
}

// Defaults give a 120-second deadline. With the lock poisoned, begin and run report BUSY_LOCK,
// while cancel and finish with id 0 must return without effect.
TEST(InterviewSlot, AnUnusableLockMakesTheInterviewerBusyAndCancelHarmless) {
  AiState state;
  EXPECT_EQ(state.settings().interview_deadline, std::chrono::seconds(120));
  AiStateTestAccess::poison(state);
  EXPECT_EQ(begin_interview(state).error(), errors::BUSY_LOCK);
  EXPECT_EQ(run_interview(local_request(), state).error(), errors::BUSY_LOCK);
  cancel_interview(state);
  finish_interview(state, 0);
  EXPECT_EQ(run_interview(InterviewRequest{}, state).error(), errors::INVALID_REQUEST);  // checked before the slot
}

}  // namespace
}  // namespace quellmar::ai
