// The interview service road, its private setup file and its health notice, against a loopback fake.
#include "ai/service.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "ai/ai_state.h"
#include "interview_fixtures.h"

namespace quellmar::ai {
namespace {

using namespace testing;
using json = nlohmann::json;

// Builds the padding and oversize values that put each size case exactly at a limit or one byte
// past it.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A fake interview service: health and interview replies set per test, every request recorded.
class ServiceTest : public ::testing::Test {
 protected:
  // Both replies start out valid, from the fixtures. A case overwrites one of them before calling;
  // the server lambda captures this and reads the field at request time, so the new reply is what
  // the next request gets.
  FakeReply health = FakeReply::json(health_reply().dump());
  FakeReply interview = FakeReply::json(answer_json().dump());
  // The server routes only on the path: /api/health gets the health reply, and any other path gets
  // the interview reply. A redirect to another path would therefore be answered with the interview
  // reply.
  FakeHttpServer server{[this](const FakeRequest& request) {
    return request.path == "/api/health" ? health : interview;
  }};
  PrivateFolder folder;

  // The third setenv argument overwrites any inherited value, so every request in every test goes
  // to the loopback fake. Writing the token up front gives each test a valid setup file unless the
  // test removes or replaces it.
  void SetUp() override {
    setenv("QUELLMAR_SERVICE_BASE_URL", server.base_url().c_str(), 1);
    folder.write_token(TOKEN);
  }

  // Each call builds a fresh client with a five-second timeout and sends the fixture TOKEN, so one
  // call puts exactly one GET on the fake.
  std::expected<Health, AiError> check_health() {
    auto client = http_client(std::chrono::seconds(5));
    return fetch_service_health(**client, TOKEN);
  }

  // A fresh AiState for each call keeps state from one case out of the next.
  std::expected<InterviewResponse, AiError> interview_now(const InterviewRequest& request) {
    AiState state;
    return run_interview(request, state);
  }

  // Only POSTs to the interview path are counted, so a test can show that the health request went
  // out and the interview request did not. Each comparison adds 1 or 0.
  std::size_t interview_requests() {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == "/api/interview";
    return count;
  }
};

// The first expectation needs the environment the fixture set up. With LOCALAPPDATA, XDG_DATA_HOME
// and HOME all unset, no folder can be found, and private_config_path must fail instead of
// building a path.
TEST_F(ServiceTest, ConfigPathNeedsTheLocalDataFolder) {
  EXPECT_EQ(*private_config_path(), folder.config_path());
  unsetenv("LOCALAPPDATA");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(private_config_path().error(), errors::NOT_CONFIGURED_NO_FOLDER);
}

// The accepted setup file holds exactly one apiAccessToken member of 32 to 256 bytes. Dots, equals
// signs, plus signs, spaces, a byte-order mark and non-JSON text are all refused, and the whole
// file may be at most 8192 bytes. For the exact-limit case, the padded text is 19 bytes of prefix,
// 32 token bytes and 2 closing bytes, 53 in all, so 8139 trailing spaces bring it to 8192.
// Trailing whitespace after the JSON is accepted.
TEST_F(ServiceTest, TokenFileIsReadStrictlyAndEveryRefusalSaysTheSame) {
  EXPECT_EQ(*read_api_token(folder.config_path()), TOKEN);
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::string token32 = repeat('a', 32);
  const std::string padded = R"({"apiAccessToken":")" + token32 + "\"}";
  const Case cases[] = {
      {"32 bytes", padded, true},
      {"256 bytes", R"({"apiAccessToken":")" + repeat('Z', 256) + "\"}", true},
      {"31 bytes", R"({"apiAccessToken":")" + repeat('a', 31) + "\"}", false},
      {"257 bytes", R"({"apiAccessToken":")" + repeat('a', 257) + "\"}", false},
      {"exactly 8192 bytes", padded + repeat(' ', 8192 - padded.size()), true},
      {"8193 bytes", padded + repeat(' ', 8193 - padded.size()), false},
      {"dot", R"({"apiAccessToken":")" + token32 + ".\"}", false},
      {"equals", R"({"apiAccessToken":")" + token32 + "=\"}", false},
      {"plus", R"({"apiAccessToken":")" + token32 + "+\"}", false},
      {"space", R"({"apiAccessToken":")" + token32 + " \"}", false},
      {"second member", R"({"apiAccessToken":")" + token32 + R"(","note":"x"})", false},
      {"byte-order mark", "\xEF\xBB\xBF" + padded, false},
      {"not JSON", "apiAccessToken=" + token32, false},
  };
  for (const Case& c : cases) {
    folder.write_config(c.text);
    auto token = read_api_token(folder.config_path());
    if (c.accepted) {
      EXPECT_TRUE(token) << c.name;
    } else {
      EXPECT_EQ(token.error(), errors::NOT_CONFIGURED_SETUP_FILE) << c.name;
    }
  }
  // A missing file gives the same error as a malformed one, so callers see one refusal for every
  // setup-file problem.
  std::filesystem::remove(folder.config_path());
  EXPECT_EQ(read_api_token(folder.config_path()).error(), errors::NOT_CONFIGURED_SETUP_FILE);
}

// Each case has to fail quickly with the setup-file error. If the file type were not checked
// before reading, the FIFO and /dev/zero cases would block or read without end.
TEST_F(ServiceTest, AnythingButARegularTokenFileIsRefusedWithoutWaiting) {
  const std::filesystem::path file = folder.config_path();
  const std::string good = R"({"apiAccessToken":")" + std::string(TOKEN) + "\"}";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      // Nobody ever writes to it: reading it would wait for ever.
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"endless device", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"folder", [&] { std::filesystem::create_directory(file); }},
      {"link to a missing file", [&] { std::filesystem::create_symlink(file.parent_path() / "gone", file); }},
  };
  for (const Case& c : cases) {
    // Removing the path first lets each make step create the FIFO, link or folder without
    // colliding with what the previous case left behind.
    std::filesystem::remove(file);
    c.make();
    EXPECT_EQ(read_api_token(file).error(), errors::NOT_CONFIGURED_SETUP_FILE) << c.name;
  }
  // A link to a good file is read as the file.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(file.parent_path() / "real.json", file);
  folder.write_config(good);
  // value() throws if the read failed, so a refused link shows up as an exception and not only as
  // a mismatch.
  EXPECT_EQ(read_api_token(file).value(), TOKEN);
}

TEST_F(ServiceTest, BearerHeaderRefusesWhatAHeaderValueCannotHold) {
  EXPECT_EQ(*bearer_header("abc"), "Bearer abc");
  EXPECT_EQ(bearer_header("abc\r\nX-Evil: 1").error(), errors::NOT_CONFIGURED_INVALID_HEADER);
  // The explicit length of 3 keeps the embedded NUL; a plain literal would end the string at it.
  EXPECT_EQ(bearer_header(std::string("a\0b", 3)).error(), errors::NOT_CONFIGURED_INVALID_HEADER);
}

// The health call must be a GET carrying the bearer token. The case table then maps each failing
// status or notice to the error that the status and the page report.
TEST_F(ServiceTest, HealthIsAskedWithTheTokenAndItsNoticeChecked) {
  auto ok = check_health();
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->model, "gpt-test");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers["authorization"], std::string("Bearer ") + TOKEN);

  struct Case {
    const char* name;
    int status;
    std::string body;
    AiError expected;
  };
  // Unknown members are allowed in a health notice, unlike in the token file. The region member
  // here must not cause a refusal.
  json extra = health_reply();
  extra["region"] = {{"any", {1, 2}}};
  json no_retention = health_reply();
  no_retention.erase("retention");
  // Returns a valid notice with one member replaced, so each case breaks exactly one rule.
  auto with = [](const char* key, json value) {
    json reply = health_reply();
    reply[key] = std::move(value);
    return reply.dump();
  };
  const Case cases[] = {
      {"401", 401, "{}", errors::API_AUTHENTICATION},
      {"403", 403, "{}", errors::API_AUTHENTICATION},
      {"302", 302, "{}", errors::API_NOT_READY},
      {"404", 404, "{}", errors::API_NOT_READY},
      {"500", 500, "{}", errors::API_NOT_READY},
      {"8193 bytes", 200, health_reply().dump() + repeat(' ', 8193 - health_reply().dump().size()), errors::INVALID_MODEL_OUTPUT},
      {"not JSON", 200, "<html>", errors::INVALID_MODEL_OUTPUT},
      {"no retention", 200, no_retention.dump(), errors::API_INCOMPLETE_NOTICE},
      {"configured as text", 200, with("configured", "true"), errors::API_INCOMPLETE_NOTICE},
      {"not configured", 200, with("configured", false), errors::NOT_CONFIGURED_PROVIDER_KEY},
      {"provider openai", 200, with("provider", "openai"), errors::API_UNSUPPORTED_NOTICE},
      {"blank model", 200, with("model", "  "), errors::API_UNSUPPORTED_NOTICE},
      {"model of 121", 200, with("model", repeat('m', 121)), errors::API_UNSUPPORTED_NOTICE},
      {"retention of 3001", 200, with("retention", repeat('r', 3001)), errors::API_UNSUPPORTED_NOTICE},
  };
  // A case body of 8193 bytes exceeds the health reply's 8192-byte bound, which is refused as
  // invalid output rather than read.
  for (const Case& c : cases) {
    health = FakeReply::json(c.body, c.status);
    // The Location header makes the 302 case show that a redirect is reported as not ready and is
    // not followed to /api/health2.
    if (c.status == 302) health.headers.emplace_back("Location", "/api/health2");
    EXPECT_EQ(check_health().error(), c.expected) << c.name;
  }
  health = FakeReply::json(extra.dump());
  EXPECT_TRUE(check_health());
  // A retention of 3000 characters is the largest accepted, one below the refused 3001 case above.
  health = FakeReply::json(with("retention", repeat('r', 3000)));
  EXPECT_TRUE(check_health());
}

// HTTPS is accepted for any host, while plain HTTP is accepted only for 127.x.x.x, localhost and
// [::1]. "127.0.0.1.example" is a host name that merely begins with loopback digits, so it is
// refused, and other schemes are refused as well.
TEST_F(ServiceTest, ANonHttpsAddressIsRefusedUnlessItsHostIsLoopback) {
  struct Case {
    const char* base;
    bool allowed;
  };
  for (const Case& c : {Case{"https://interview.example", true}, Case{"http://127.0.0.1:9", true},
                        Case{"http://127.8.9.10", true}, Case{"http://localhost:9", true}, Case{"http://[::1]:9", true},
                        Case{"http://interview.example", false}, Case{"http://10.0.0.1", false},
                        Case{"http://127.0.0.1.example", false}, Case{"ftp://127.0.0.1", false},
                        Case{"not a url", false}}) {
    setenv("QUELLMAR_SERVICE_BASE_URL", c.base, 1);
    auto url = service_url("/api/health");
    EXPECT_EQ(url.has_value(), c.allowed) << c.base;
    if (!c.allowed) {
      EXPECT_EQ(url.error(), errors::API_UNREACHABLE);
    }
  }
  // run_interview must refuse with API_UNREACHABLE for a non-loopback plain-HTTP address.
  setenv("QUELLMAR_SERVICE_BASE_URL", "http://interview.example", 1);
  EXPECT_EQ(interview_now(api_request()).error(), errors::API_UNREACHABLE);
}

// Consent must be confirmed, and it must name the provider exactly, with case counted. It must
// also carry the same turns, byte for byte and equal in number. A mismatch against the health
// notice's provider name or retention is reported separately, as DISCLOSURE_CHANGED.
TEST_F(ServiceTest, ConsentMustMatchTheRequestAndTheNotice) {
  const Health notice{true, "OpenAI", "gpt-test", RETENTION};
  EXPECT_TRUE(check_sharing_consent(api_request(), notice));
  struct Case {
    const char* name;
    void (*change)(InterviewRequest&);
    AiError expected;
  };
  const Case cases[] = {
      {"no consent", [](InterviewRequest& r) { r.consent.reset(); }, errors::CONSENT_MISSING},
      {"not confirmed", [](InterviewRequest& r) { r.consent->confirmed = false; }, errors::CONSENT_CHANGED},
      {"provider case", [](InterviewRequest& r) { r.consent->provider = "Quellmar api"; }, errors::CONSENT_CHANGED},
      {"trailing space", [](InterviewRequest& r) { r.consent->turns[2].text += " "; }, errors::CONSENT_CHANGED},
      {"turn dropped", [](InterviewRequest& r) { r.consent->turns.pop_back(); }, errors::CONSENT_CHANGED},
      {"provider name", [](InterviewRequest& r) { r.consent->provider_name = "Other"; }, errors::DISCLOSURE_CHANGED},
      {"retention", [](InterviewRequest& r) { r.consent->retention += "!"; }, errors::DISCLOSURE_CHANGED},
  };
  for (const Case& c : cases) {
    InterviewRequest request = api_request();
    c.change(request);
    EXPECT_EQ(check_sharing_consent(request, notice).error(), c.expected) << c.name;
  }
}

// A recognised error code wins over the status: 500 with "daily_limit" is the daily limit, and 429
// with "invalid_request" is a bad request, not a rate limit. Codes are matched by case, so
// "RATE_LIMIT" is unrecognised. An unrecognised or missing code falls back to the status, for
// example 403 with "unknown" is an authentication error.
TEST(ServiceErrors, TheCodeDecidesBeforeTheStatus) {
  struct Case {
    std::uint16_t status;
    std::optional<std::string> code;
    AiError expected;
  };
  const Case cases[] = {
      {500, "daily_limit", errors::API_DAILY_LIMIT},
      {500, "rate_limit", errors::API_LIMIT_SERVICE},
      {400, "provider_rate_limit", errors::API_LIMIT_SERVICE},
      {503, "service_busy", errors::BUSY_SERVICE},
      {408, "provider_refusal", errors::REFUSAL_SERVICE},
      {500, "invalid_model_output", errors::INVALID_MODEL_OUTPUT},
      {502, "provider_invalid_response", errors::INVALID_MODEL_OUTPUT},
      {502, "provider_output_too_large", errors::INVALID_MODEL_OUTPUT},
      {502, "provider_incomplete", errors::INCOMPLETE_SERVICE},
      {502, "provider_empty", errors::INCOMPLETE_SERVICE},
      {503, "cloud_not_configured", errors::NOT_CONFIGURED_PROVIDER_SETUP},
      {503, "budget_unavailable", errors::API_BUDGET_UNAVAILABLE},
      {503, "provider_credentials", errors::API_PROVIDER_SETUP},
      {500, "provider_timeout", errors::TIMEOUT_SERVICE},
      {429, "invalid_request", errors::INVALID_REQUEST},
      {400, "invalid_json", errors::INVALID_REQUEST},
      {413, "request_too_large", errors::INVALID_REQUEST},
      {503, "RATE_LIMIT", errors::API_ERROR},
      {401, std::nullopt, errors::API_AUTHENTICATION},
      {403, "unknown", errors::API_AUTHENTICATION},
      {408, std::nullopt, errors::TIMEOUT_SERVICE},
      {504, std::nullopt, errors::TIMEOUT_SERVICE},
      {422, std::nullopt, errors::REFUSAL_STATUS},
      {429, std::nullopt, errors::API_LIMIT_STATUS},
      {500, std::nullopt, errors::API_ERROR},
      {302, std::nullopt, errors::API_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(service_error(c.status, c.code), c.expected) << c.status << " " << c.code.value_or("-");
}

// A run makes two requests in a fixed order: health first, then the interview POST. The POST body
// is the compact payload of schema version and turns only, with no mode, model or consent.
TEST_F(ServiceTest, TheServiceRoadSendsOnlyThePayloadAndChecksTheAnswer) {
  auto answer = interview_now(api_request());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ready_for_brief);  // recomputed
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/health");
  EXPECT_EQ(requests[1].path, "/api/interview");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].headers["authorization"], std::string("Bearer ") + TOKEN);
  EXPECT_EQ(requests[1].headers["content-type"], "application/json");
  EXPECT_EQ(requests[1].body,
            R"({"schemaVersion":1,"turns":[{"id":"u1","role":"user","text":"I build the weekly sales report."},)"
            R"({"id":"a2","role":"assistant","text":"Which tools do you use?"},{"id":"u3","role":"user","text":"Excel and Outlook."}]})");
}

// Consent is checked after the health request and before any interview request is sent, so a
// refused consent costs exactly one request.
TEST_F(ServiceTest, WithoutConsentOnlyTheHealthRequestIsSent) {
  InterviewRequest request = api_request();
  request.consent.reset();
  EXPECT_EQ(interview_now(request).error(), errors::CONSENT_MISSING);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(interview_requests(), 0u);
}

TEST_F(ServiceTest, FailedInterviewRepliesAreTranslated) {
  struct Case {
    const char* name;
    FakeReply reply;
    AiError expected;
  };
  // Padding a valid answer with spaces to 32769 bytes puts it one byte over the 32768-byte bound
  // on interview replies.
  FakeReply too_big = FakeReply::json(answer_json().dump() + std::string(32769 - answer_json().dump().size(), ' '));
  const Case cases[] = {
      {"500 daily_limit", FakeReply::json(R"({"error":{"code":"daily_limit"}})", 500), errors::API_DAILY_LIMIT},
      {"503 not JSON", FakeReply::json("Service Unavailable", 503), errors::API_ERROR},
      {"429 invalid_request", FakeReply::json(R"({"error":{"code":"invalid_request"}})", 429), errors::INVALID_REQUEST},
      {"429 no code", FakeReply::json(R"({"error":{"code":7}})", 429), errors::API_LIMIT_STATUS},
      {"401", FakeReply::json("{}", 401), errors::API_AUTHENTICATION},
      {"200 over 32768", too_big, errors::INVALID_MODEL_OUTPUT},
      {"200 wrong answer", FakeReply::json(R"({"schemaVersion":1})"), errors::INVALID_MODEL_OUTPUT},
  };
  // An error code that is not a string, such as 7, counts as no code, so 429 falls back to the
  // rate-limit status error.
  for (const Case& c : cases) {
    interview = c.reply;
    EXPECT_EQ(interview_now(api_request()).error(), c.expected) << c.name;
  }
}

// The token must not leak into any success or failure path. Health is answered with statuses 200,
// 401 and 500, while every interview is refused with 403 and an unrecognised code. Status results,
// errors, stdout and stderr are all collected into one string.
TEST_F(ServiceTest, TheTokenAppearsInNoReplyErrorOrOutput) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::string seen;
  for (int status : {200, 401, 500}) {
    health = FakeReply::json(health_reply().dump(), status);
    interview = FakeReply::json(R"({"error":{"code":"x"}})", 403);
    auto status_result = provider_status("api", std::nullopt, {});
    if (status_result) seen += to_json_text(*status_result);
    auto run = interview_now(api_request());
    if (!run) seen += to_json_text(run.error());
  }
  seen += ::testing::internal::GetCapturedStdout();
  seen += ::testing::internal::GetCapturedStderr();
  // A non-empty text makes sure the search below actually had output to search.
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.find(TOKEN), std::string::npos);
}

// In api mode the model argument is ignored: the model comes from the health notice, and the
// models list is empty. An unready service or a missing setup file still yields a status, with
// available false and a code, while a missing data folder is an error. The mode must be exactly
// "api" for the api road; "API", "Local", "" and "cloud" are refused as invalid requests.
TEST_F(ServiceTest, ProviderStatusInApiMode) {
  auto ready = provider_status("api", "ignored-model", {});
  ASSERT_TRUE(ready);
  EXPECT_EQ(to_json_text(*ready),
            std::string(R"({"mode":"api","available":true,"model":"gpt-test","models":[],"provider":"Quellmar API",)") +
                R"("providerName":"OpenAI","retention":")" + RETENTION +
                R"(","code":null,"message":"Quellmar API is ready. Review sharing before each request."})");

  health = FakeReply::json("{}", 500);
  auto not_ready = provider_status("api", std::nullopt, {});
  ASSERT_TRUE(not_ready);
  EXPECT_FALSE(not_ready->available);
  EXPECT_EQ(not_ready->code, "api_unavailable");
  EXPECT_EQ(not_ready->message, errors::API_NOT_READY.message);
  EXPECT_EQ(not_ready->model, "");

  std::filesystem::remove(folder.config_path());
  auto no_file = provider_status("api", std::nullopt, {});
  ASSERT_TRUE(no_file);
  EXPECT_EQ(no_file->code, "api_not_configured");
  EXPECT_EQ(no_file->message, errors::NOT_CONFIGURED_SETUP_FILE.message);

  unsetenv("LOCALAPPDATA");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(provider_status("api", std::nullopt, {}).error(), errors::NOT_CONFIGURED_NO_FOLDER);
  for (const char* mode : {"API", "Local", "", "cloud"}) EXPECT_EQ(provider_status(mode, std::nullopt, {}).error(), errors::INVALID_REQUEST);
}

}  // namespace
}  // namespace quellmar::ai
