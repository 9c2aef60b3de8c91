/*
 * Checks the interviewer's JSON record readers and writers: interview requests and responses,
 * health replies, the private config file and the error catalogue. Readers return a result whose
 * error text names the failing place, as in "turns[0].id: expected a string, found null". Most
 * request cases start from one minimal request and change one value by JSON pointer through
 * with(). Writers are checked against exact text, so key order and escaping are part of what
 * callers may rely on.
 */
#include "ai/records.h"

#include <gtest/gtest.h>

#include <set>

#include "ai/ai_error.h"

namespace quellmar::ai {
namespace {

using json = nlohmann::json;

// Holds only the required keys: schemaVersion, mode and one turn.
const char* const MINIMAL_REQUEST = R"({"schemaVersion":1,"mode":"local","turns":[{"id":"u1","role":"user","text":"hi"}]})";

// Parses base anew on each call and sets the value at the pointer, creating the key if it is
// absent. Each result therefore differs from base in one place.
json with(const char* base, const char* pointer, json value) {
  json doc = json::parse(base);
  doc[json::json_pointer(pointer)] = std::move(value);
  return doc;
}

// An absent model or consent and an explicit null for either read the same: both become empty
// optionals, so the two results compare equal.
TEST(InterviewRecords, RequestWithOnlyTheRequiredKeysReadsWithModelAndConsentNotGiven) {
  auto request = read_interview_request(json::parse(MINIMAL_REQUEST));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->schema_version, 1);
  EXPECT_EQ(request->mode, "local");
  EXPECT_FALSE(request->model);
  EXPECT_FALSE(request->consent);
  ASSERT_EQ(request->turns.size(), 1u);
  EXPECT_EQ(request->turns[0], (Turn{"u1", "user", "hi"}));

  // with() takes text, so the first result is dumped back to a string before consent is set to
  // null.
  auto nulls = read_interview_request(with(with(MINIMAL_REQUEST, "/model", nullptr).dump().c_str(), "/consent", nullptr));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(*nulls, *request);
}

// Only JSON integers from 0 to 255 pass, and the reader does not insist on version 1. "1.0" and
// "1e0" parse as floating-point numbers, so they are refused like strings, null and booleans.
TEST(InterviewRecords, SchemaVersionReadsOnlyAsAPlainIntegerFrom0To255) {
  for (const char* text : {"0", "2", "255"}) {
    EXPECT_TRUE(read_interview_request(with(MINIMAL_REQUEST, "/schemaVersion", json::parse(text)))) << text;
  }
  for (const char* text : {"256", "-1", "1.0", "1e0", "\"1\"", "null", "true"}) {
    auto read = read_interview_request(with(MINIMAL_REQUEST, "/schemaVersion", json::parse(text)));
    EXPECT_FALSE(read) << text;
  }
}

// Extra keys fail the request at its top level, in a turn and in the consent, and fail the
// response at its top level, in a fact and in a question. The health reply ignores extra keys,
// even nested ones, yet still needs every required key.
TEST(InterviewRecords, UnknownKeysAreRefusedInEveryRecordButHealth) {
  const json consent = {{"confirmed", true},
                        {"provider", "Quellmar API"},
                        {"providerName", "OpenAI"},
                        {"retention", "r"},
                        {"turns", json::array()}};
  json request = json::parse(MINIMAL_REQUEST);
  request["consent"] = consent;
  ASSERT_TRUE(read_interview_request(request));

  struct Case {
    const char* name;
    const char* pointer;
  };
  // The pointer "/turns/0/extra" adds the key inside the first turn object rather than at the top
  // level.
  for (const Case& c : {Case{"request", "/extra"}, Case{"turn", "/turns/0/extra"}, Case{"consent", "/consent/extra"}}) {
    json doc = request;
    doc[json::json_pointer(c.pointer)] = 1;
    auto read = read_interview_request(doc);
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().find("unknown key `extra`"), std::string::npos) << read.error();
  }

  const json response = {{"schemaVersion", 1},
                         {"message", "m"},
                         {"facts", {{{"topic", "goal"}, {"text", "t"}, {"sourceIds", {"u1"}}}}},
                         {"questions", {{{"id", "q_1"}, {"topic", "goal"}, {"prompt", "p"}, {"reason", "r"}}}},
                         {"unknowns", {"x"}},
                         {"readyForBrief", false}};
  ASSERT_TRUE(read_interview_response(response));
  for (const char* pointer : {"/extra", "/facts/0/extra", "/questions/0/extra"}) {
    json doc = response;
    doc[json::json_pointer(pointer)] = json::array();
    EXPECT_FALSE(read_interview_response(doc)) << pointer;
  }

  json health = {{"configured", true}, {"provider", "OpenAI"}, {"model", "m"}, {"retention", "r"},
                 {"extra", {{"deep", {1, 2, nullptr}}}}};
  auto read_health_reply = read_health(health);
  ASSERT_TRUE(read_health_reply) << read_health_reply.error();
  EXPECT_EQ(read_health_reply->provider, "OpenAI");
  health.erase("retention");
  EXPECT_FALSE(read_health(health));
}

// The request is in local mode, yet a wrong type or a missing key inside the consent still fails
// the whole read. The error names the path through the consent.
TEST(InterviewRecords, AFaultInsideTheConsentFailsTheWholeRequestInEitherMode) {
  json request = json::parse(MINIMAL_REQUEST);
  request["consent"] = {{"confirmed", "yes"}, {"provider", "Quellmar API"}, {"providerName", "OpenAI"},
                        {"retention", "r"}, {"turns", json::array()}};
  auto read = read_interview_request(request);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "consent.confirmed: expected a boolean, found a string");
  request["consent"]["confirmed"] = true;
  request["consent"].erase("providerName");
  EXPECT_FALSE(read_interview_request(request));
}

// Null fails mode, turns, a turn's text and a turn's id. A top-level array is refused before any
// key is looked at.
TEST(InterviewRecords, NullIsRefusedWhereverItIsNotModelOrConsent) {
  for (const char* pointer : {"/mode", "/turns", "/turns/0/text"}) {
    auto read = read_interview_request(with(MINIMAL_REQUEST, pointer, nullptr));
    ASSERT_FALSE(read) << pointer;
  }
  auto read = read_interview_request(with(MINIMAL_REQUEST, "/turns/0/id", nullptr));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "turns[0].id: expected a string, found null");
  EXPECT_EQ(read_interview_request(json::array()).error(), "expected an object, found an array");
}

// Empty fact, question and unknown lists are valid, but dropping any key fails the read with a
// message naming that key.
TEST(InterviewRecords, ResponseListsMayBeEmptyButEveryKeyIsRequired) {
  json response = {{"schemaVersion", 1}, {"message", "m"}, {"facts", json::array()}, {"questions", json::array()},
                   {"unknowns", json::array()}, {"readyForBrief", true}};
  EXPECT_TRUE(read_interview_response(response));
  response.erase("readyForBrief");
  auto read = read_interview_response(response);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "missing key `readyForBrief`");
}

// Turn lists compare field by field and element by element: a trailing space, a change of case, a
// swapped order or a missing turn each makes them unequal.
TEST(InterviewRecords, TurnListsAreEqualOnlyByteForByteAndInOrder) {
  const std::vector<Turn> turns{{"u1", "user", "Excel report"}, {"a2", "assistant", "ok"}};
  EXPECT_EQ(turns, (std::vector<Turn>{{"u1", "user", "Excel report"}, {"a2", "assistant", "ok"}}));
  EXPECT_NE(turns, (std::vector<Turn>{{"u1", "user", "Excel report "}, {"a2", "assistant", "ok"}}));
  EXPECT_NE(turns, (std::vector<Turn>{{"u1", "user", "excel report"}, {"a2", "assistant", "ok"}}));
  EXPECT_NE(turns, (std::vector<Turn>{{"a2", "assistant", "ok"}, {"u1", "user", "Excel report"}}));
  EXPECT_NE(turns, (std::vector<Turn>{{"u1", "user", "Excel report"}}));
}

// White space around a single object is accepted. Refused: bytes before the object, a duplicate
// key, any other key, text or a second object after it, a non-string token, a missing token, empty
// text and an array.
TEST(PrivateConfigFile, HoldsExactlyOneObjectWithTheTokenAndNothingElse) {
  auto ok = read_private_config("  {\"apiAccessToken\":\"abc\"}\n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->api_access_token, "abc");
  for (const char* text : {
           "\xEF\xBB\xBF{\"apiAccessToken\":\"abc\"}",
           "{\"apiAccessToken\":\"abc\",\"apiAccessToken\":\"def\"}",
           "{\"apiAccessToken\":\"abc\",\"other\":1}",
           "{\"apiAccessToken\":\"abc\"} x",
           "{\"apiAccessToken\":\"abc\"}{}",
           "{\"apiAccessToken\":7}",
           "{}",
           "",
           "[\"abc\"]",
       }) {
    EXPECT_FALSE(read_private_config(text)) << text;
  }
}

TEST(InterviewWriters, WriteCompactJsonInFieldOrderWithMinimalEscaping) {
  EXPECT_EQ(to_json_text(Turn{"u1", "user", "a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xC3\xA9"}),
            "{\"id\":\"u1\",\"role\":\"user\",\"text\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xC3\xA9\"}");
  InterviewResponse response{1, "m", {{"goal", "t", {"u1", "u3"}}}, {{"q_1", "apps", "p", "r"}}, {"x"}, true};
  EXPECT_EQ(to_json_text(response),
            R"({"schemaVersion":1,"message":"m","facts":[{"topic":"goal","text":"t","sourceIds":["u1","u3"]}],)"
            R"("questions":[{"id":"q_1","topic":"apps","prompt":"p","reason":"r"}],"unknowns":["x"],"readyForBrief":true})");
  // An absent code is written as null and empty models as [], so every key appears even when
  // empty.
  ProviderStatus status{"api", false, "", {}, "Quellmar API", "", "", std::nullopt, ""};
  EXPECT_EQ(to_json_text(status),
            R"({"mode":"api","available":false,"model":"","models":[],"provider":"Quellmar API","providerName":"",)"
            R"("retention":"","code":null,"message":""})");
  status.code = "timeout";
  status.models = {"gemma4:e2b-it-qat"};
  EXPECT_NE(to_json_text(status).find(R"("models":["gemma4:e2b-it-qat"])"), std::string::npos);
  EXPECT_NE(to_json_text(status).find(R"("code":"timeout")"), std::string::npos);
  EXPECT_EQ(to_json_text(errors::BUSY_LOCK), R"({"code":"busy","message":"The interviewer is busy. Try again."})");
  // to_json_value yields the same JSON as to_json_text once dumped compactly.
  EXPECT_EQ(to_json_value(Turn{"u1", "user", "x"}).dump(), to_json_text(Turn{"u1", "user", "x"}));
}

// There are 40 constants but only 23 distinct codes, so some constants share a code. All 40
// messages are distinct, and each ends with a period.
TEST(InterviewErrors, TwentyThreeCodesCarryFortyFixedMessages) {
  const AiError all[] = {
      errors::API_AUTHENTICATION, errors::API_BUDGET_UNAVAILABLE, errors::API_DAILY_LIMIT,
      errors::API_ERROR, errors::API_LIMIT_SERVICE, errors::API_LIMIT_STATUS, errors::NOT_CONFIGURED_NO_FOLDER,
      errors::NOT_CONFIGURED_SETUP_FILE, errors::NOT_CONFIGURED_INVALID_HEADER,
      errors::NOT_CONFIGURED_PROVIDER_KEY, errors::NOT_CONFIGURED_PROVIDER_SETUP, errors::API_PROVIDER_SETUP,
      errors::API_UNREACHABLE, errors::API_NOT_READY, errors::API_INCOMPLETE_NOTICE,
      errors::API_UNSUPPORTED_NOTICE, errors::BUSY_IN_FLIGHT, errors::BUSY_SERVICE, errors::BUSY_LOCK,
      errors::CANCELLED, errors::CLOUD_MODEL_UNSUPPORTED, errors::CONNECTION_ERROR, errors::INCOMPLETE_SERVICE,
      errors::INCOMPLETE_LOCAL, errors::INVALID_MODEL_OUTPUT, errors::INVALID_REQUEST, errors::LOCAL_MODEL_RUN,
      errors::LOCAL_MODEL_REPORTED, errors::MODEL_MISSING, errors::REFUSAL_STATUS, errors::REFUSAL_SERVICE,
      errors::REFUSAL_LOCAL, errors::SERVICE_UNAVAILABLE, errors::CONSENT_MISSING, errors::CONSENT_CHANGED,
      errors::DISCLOSURE_CHANGED, errors::TIMEOUT_TRANSPORT, errors::TIMEOUT_SERVICE, errors::TIMEOUT_INTERVIEW,
      errors::UNSUPPORTED_MODEL,
  };
  std::set<std::string_view> codes;
  std::set<std::string_view> messages;
  for (const AiError& error : all) {
    codes.insert(error.code);
    messages.insert(error.message);
    EXPECT_TRUE(error.message.ends_with(".")) << error.message;
  }
  EXPECT_EQ(codes.size(), 23u);
  EXPECT_EQ(messages.size(), 40u);
  // The two factory functions return exactly the catalogue constants.
  EXPECT_EQ(AiError::invalid_request(), errors::INVALID_REQUEST);
  EXPECT_EQ(AiError::invalid_model_output(), errors::INVALID_MODEL_OUTPUT);
  EXPECT_EQ(errors::API_PROVIDER_SETUP.message,
            "The Quellmar service's provider connection needs attention. Local mode remains a separate option.");
  EXPECT_EQ(errors::CANCELLED.message,
            "Interview request cancelled. No answer was accepted. Cancellation cannot recall content already sent to "
            "the API.");
}

}  // namespace
}  // namespace quellmar::ai
