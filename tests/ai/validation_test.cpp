/*
 * Checks the request and answer validators and the Unicode lower-casing they rely on, using tables
 * of cases at and one step past each limit. Requests come from request_with and go through
 * validate_request. Answers start from the one valid JSON answer in the AnswerCheck fixture, and
 * each case changes a single member through a JSON pointer, so the one broken rule is what makes
 * validate_response fail. Size cases grow the content until its compact JSON is exactly 32,768
 * bytes, then add one byte.
 */
#include "ai/validation.h"

#include <gtest/gtest.h>

#include "ai/unicode.h"

namespace quellmar::ai {
namespace {

using json = nlohmann::json;

// The piece may be several bytes long, so the byte size is piece size times count while the
// character count is just count. The limit cases use this to tell bytes from characters.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Builds a schema-version-1 request with both optional members empty, so a local-mode request
// falls back to the default model.
InterviewRequest request_with(std::vector<Turn> turns, std::string mode = "local") {
  return InterviewRequest{1, std::move(mode), std::nullopt, std::move(turns), std::nullopt};
}

// Length is counted in characters, not bytes: 4000 two-byte characters pass a 4000 limit.
// Surrounding spaces count toward the limit, since "  ab  " fits 6 but not 5. Tab, LF and CR are
// allowed; other control characters such as BEL and DEL are refused, as are empty or
// all-whitespace text and invalid UTF-8.
TEST(TextCheck, CountsCharactersRefusesBlankAndControlCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    bool valid;
  };
  const Case cases[] = {
      {repeat("a", 4000), 4000, true},
      {repeat("a", 4001), 4000, false},
      {repeat("\xC3\xA9", 4000), 4000, true},
      {" \t\r\n ", 10, false},
      {"\xE3\x80\x80", 10, false},  // ideographic space only
      {"", 10, false},
      {"a\tb\nc\rd", 10, true},
      {"a\x07", 10, false},
      {"a\x7f", 10, false},
      {"a\xC2\x85z", 10, true},  // U+0085 is allowed inside a text
      {"  ab  ", 6, true},
      {"  ab  ", 5, false},
      {"\xFF", 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_text(c.text, c.max), c.valid) << c.text;
}

// Only ASCII letters, digits, underscore and hyphen are allowed, so a multi-byte character is
// refused even though it is a letter.
TEST(TextCheck, IdsAreOneTo64BytesOfLettersDigitsUnderscoreAndHyphen) {
  EXPECT_TRUE(is_valid_id("u1"));
  EXPECT_TRUE(is_valid_id(repeat("a", 64)));
  EXPECT_TRUE(is_valid_id("A_b-9"));
  EXPECT_FALSE(is_valid_id(""));
  EXPECT_FALSE(is_valid_id(repeat("a", 65)));
  EXPECT_FALSE(is_valid_id("u 1"));
  EXPECT_FALSE(is_valid_id("u.1"));
  EXPECT_FALSE(is_valid_id("\xC3\xA9"));
}

// An absent model means the default tag. A present model must match a tag exactly, so an empty
// string, a trailing space or a change of case is refused.
TEST(ModelCheck, OnlyTheTwoExactTagsPassAndNoModelMeansTheDefault) {
  EXPECT_EQ(*check_supported_model(std::nullopt), "gemma4:e4b-it-q4_K_M");
  EXPECT_EQ(*check_supported_model("gemma4:e2b-it-qat"), "gemma4:e2b-it-qat");
  for (const char* model : {"gemma4:e4b-it-q4_K_M ", "Gemma4:e2b-it-qat", "", "llama3"}) {
    EXPECT_EQ(check_supported_model(std::string(model)).error(), errors::UNSUPPORTED_MODEL) << model;
  }
}

// A request may hold 1 to 64 turns. Roles must be user or assistant, ids must be unique across
// roles but are compared by case (u1 and U1 may coexist), and the last turn must be from the user.
TEST(RequestCheck, RefusesEachBrokenRuleWithInvalidRequest) {
  const Turn user{"u1", "user", "text"};
  std::vector<Turn> too_many;
  for (int i = 0; i < 65; ++i) too_many.push_back({"t" + std::to_string(i), "user", "x"});
  std::vector<Turn> most(too_many.begin(), too_many.begin() + 64);

  EXPECT_TRUE(validate_request(request_with({user})));
  EXPECT_TRUE(validate_request(request_with(most)));
  EXPECT_TRUE(validate_request(request_with({{"u1", "assistant", "a"}, {"U1", "user", "b"}})));

  struct Case {
    const char* name;
    InterviewRequest request;
  };
  InterviewRequest version = request_with({user});
  version.schema_version = 2;
  const Case cases[] = {
      {"version 2", version},
      {"mode Local", request_with({user}, "Local")},
      {"no turns", request_with({})},
      {"65 turns", request_with(too_many)},
      {"bad id", request_with({{"u 1", "user", "x"}})},
      {"repeated id across roles", request_with({{"u1", "assistant", "a"}, {"u1", "user", "b"}})},
      {"bad role", request_with({{"u1", "system", "x"}})},
      {"blank text", request_with({{"u1", "user", "  "}})},
      {"text too long", request_with({{"u1", "user", repeat("a", 4001)}})},
      {"ends with assistant", request_with({user, {"a2", "assistant", "x"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_request(c.request).error(), errors::INVALID_REQUEST) << c.name;
}

TEST(RequestCheck, PayloadIsBoundAt32768BytesOfCompactJson) {
  // {"schemaVersion":1,"turns":[…]} with n turns of 4,000 two-byte characters each, then one turn
  // sized to land exactly on the limit.
  std::vector<Turn> turns;
  // Four turns of 4000 two-byte characters give 32,000 text bytes, leaving room under 32,768 for
  // the JSON framing and the filler turn.
  for (int i = 0; i < 4; ++i) turns.push_back({"u" + std::to_string(i), "user", repeat("\xC3\xA9", 4000)});
  turns.push_back({"u9", "user", ""});
  // The filler turn is changed in place, so each call also leaves turns at the size that
  // validate_request sees next.
  auto size_with = [&](std::size_t filler) {
    turns.back().text = repeat("a", filler);
    return compact_json_text(interview_payload(turns))->size();
  };
  // One "a" adds exactly one byte of compact JSON, so the gap measured with an empty filler is the
  // exact filler length.
  std::size_t filler = 32768 - size_with(0);
  ASSERT_EQ(size_with(filler), 32768u);
  EXPECT_TRUE(validate_request(request_with(turns)));
  // The call is made for its side effect of growing the filler to one byte past the limit.
  size_with(filler + 1);
  EXPECT_EQ(validate_request(request_with(turns)).error(), errors::INVALID_REQUEST);
  // The tab is written as the two-byte escape \t in compact text, and that escaped size is what
  // the bound counts.
  EXPECT_EQ(compact_json_text(interview_payload({{"u1", "user", "a\tb"}})),
            R"({"schemaVersion":1,"turns":[{"id":"u1","role":"user","text":"a\tb"}]})");
}

// In local mode a model differing only in case, or an empty model, is refused. The same request in
// api mode passes, because the model is not checked there.
TEST(RequestCheck, ModelIsCheckedOnlyInLocalMode) {
  InterviewRequest request = request_with({{"u1", "user", "x"}});
  request.model = "Gemma4:e2b-it-qat";
  EXPECT_EQ(validate_request(request).error(), errors::UNSUPPORTED_MODEL);
  request.model = "";
  EXPECT_EQ(validate_request(request).error(), errors::UNSUPPORTED_MODEL);
  request.mode = "api";
  EXPECT_TRUE(validate_request(request));
}

// Turns u1 and u3 are user turns and a2 is an assistant turn. The answer is valid, with one fact
// sourced from u1 and one question, so a case breaks only what it changes.
class AnswerCheck : public ::testing::Test {
 protected:
  const std::vector<Turn> turns{{"u1", "user", "a"}, {"a2", "assistant", "b"}, {"u3", "user", "c"}};
  json answer = {{"schemaVersion", 1},
                 {"message", "Thanks."},
                 {"facts", {{{"topic", "goal"}, {"text", "Weekly report"}, {"sourceIds", {"u1"}}}}},
                 {"questions", {{{"id", "q_apps"}, {"topic", "apps"}, {"prompt", "Which tools?"}, {"reason", "r"}}}},
                 {"unknowns", {"trigger"}},
                 {"readyForBrief", true}};

  // ASSERT_FALSE returns only from this helper, so the calling test goes on to its remaining
  // cases.
  void expect_invalid(const json& value, const char* what) {
    auto checked = validate_response(value, turns);
    ASSERT_FALSE(checked) << what;
    EXPECT_EQ(checked.error(), errors::INVALID_MODEL_OUTPUT) << what;
  }
};

// Readiness is recomputed from the content, whatever the model sent. One fact is not enough, so
// the model's true becomes false. With a fact for each of the seven topics and no questions or
// unknowns, readiness becomes true even though the model sent false.
TEST_F(AnswerCheck, ReadinessIsRecomputedWhateverTheModelSent) {
  auto checked = validate_response(answer, turns);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(checked->ready_for_brief);
  EXPECT_EQ(checked->facts[0].text, "Weekly report");

  json complete = answer;
  complete["facts"] = json::array();
  for (auto topic : {"goal", "apps", "trigger", "steps", "success", "exceptions", "boundaries"}) {
    complete["facts"].push_back({{"topic", topic}, {"text", std::string(" ") + topic + " "}, {"sourceIds", {"u3"}}});
  }
  complete["questions"] = json::array();
  complete["unknowns"] = json::array();
  complete["readyForBrief"] = false;
  checked = validate_response(complete, turns);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->ready_for_brief);
  EXPECT_EQ(checked->facts[0].text, " goal ");  // kept untrimmed
}

// Rules the cases cover: the version must be the integer 1, not 1.0. Each fact needs at least one
// source, and sources must be distinct user turns present in the request. Question ids start with
// lower-case q_, have more after it, and must not equal a turn id. Reasons are limited to 240
// characters. No extra keys are allowed at any level.
TEST_F(AnswerCheck, RefusesEachBrokenRule) {
  struct Case {
    const char* what;
    const char* pointer;
    json value;
  };
  const Case cases[] = {
      {"version 1.0", "/schemaVersion", 1.0},
      {"version 2", "/schemaVersion", 2},
      {"blank message", "/message", " "},
      {"unknown topic", "/facts/0/topic", "Goal"},
      {"no source", "/facts/0/sourceIds", json::array()},
      {"assistant source", "/facts/0/sourceIds", {"a2"}},
      {"foreign source", "/facts/0/sourceIds", {"u7"}},
      {"repeated source", "/facts/0/sourceIds", {"u1", "u1"}},
      {"question id q_", "/questions/0/id", "q_"},
      {"question id Q_", "/questions/0/id", "Q_apps"},
      {"question id equal to a turn", "/questions/0/id", "u1"},
      {"question topic", "/questions/0/topic", "tools"},
      {"blank prompt", "/questions/0/prompt", ""},
      {"long reason", "/questions/0/reason", repeat("r", 241)},
      {"control in unknown", "/unknowns/0", "a\x01"},
      {"extra key", "/extra", 1},
      {"extra fact key", "/facts/0/extra", 1},
  };
  for (const Case& c : cases) {
    json value = answer;
    // Assigning through a pointer to a member that does not exist, such as /extra, creates it,
    // which is how the extra-key cases are built.
    value[json::json_pointer(c.pointer)] = c.value;
    expect_invalid(value, c.what);
  }
  // readyForBrief must be present even though its value is replaced by the recomputed one.
  json no_ready = answer;
  no_ready.erase("readyForBrief");
  expect_invalid(no_ready, "no readyForBrief");
  json turn_id_question = answer;
  turn_id_question["questions"][0]["id"] = "q_1";
  EXPECT_TRUE(validate_response(turn_id_question, turns));
  turn_id_question["questions"][0]["id"] = "q_a";
  EXPECT_TRUE(validate_response(turn_id_question, turns));
}

// Two facts are duplicates when they share a topic and their texts match after trimming and
// lower-casing. The same text under another topic is allowed. Lower-casing handles final sigma by
// context, so the two Greek texts compare as equal and are refused.
TEST_F(AnswerCheck, FactsAreDuplicatesByTopicAndTrimmedLowerCasedText) {
  json value = answer;
  value["facts"].push_back({{"topic", "goal"}, {"text", "  WEEKLY REPORT\t"}, {"sourceIds", {"u3"}}});
  expect_invalid(value, "duplicate fact");
  value["facts"][1]["topic"] = "apps";
  EXPECT_TRUE(validate_response(value, turns));
  value["facts"][0]["text"] = "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3";  // "Σοφία ΟΔΟΣ"
  value["facts"][1] = {{"topic", "goal"}, {"text", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
                       {"sourceIds", {"u3"}}};  // "σοφία οδος" with a final sigma
  expect_invalid(value, "final sigma");
}

// A fact may cite at most 8 sources and an answer may ask at most 3 questions; the fixture's one
// question plus three more makes four.
TEST_F(AnswerCheck, CountsListsAndSizesAtTheirLimits) {
  json eight = answer;
  std::vector<Turn> many;
  for (int i = 0; i < 9; ++i) many.push_back({"u" + std::to_string(i), "user", "x"});
  eight["facts"][0]["sourceIds"] = {"u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7"};
  EXPECT_TRUE(validate_response(eight, many));
  eight["facts"][0]["sourceIds"].push_back("u8");
  // EXPECT_FALSE is enough here, because the error kind for this rule is already covered by the
  // other refusals.
  EXPECT_FALSE(validate_response(eight, many));

  json four = answer;
  for (int i = 0; i < 3; ++i) four["questions"].push_back({{"id", "q_" + std::to_string(i)}, {"topic", "goal"},
                                                            {"prompt", "p"}, {"reason", "r"}});
  expect_invalid(four, "four questions");

  // An answer whose compact text is exactly 32,768 bytes passes; one byte more fails. Four-byte
  // characters fill it within the character limits.
  const std::string emoji = "\xF0\x9F\x98\x80";
  json big = answer;
  big["unknowns"] = json::array();
  // 24 unknowns of 320 four-byte characters add 30,720 bytes. dump() writes non-ASCII characters
  // unescaped by default, so the byte count of the compact text is the UTF-8 size.
  for (int i = 0; i < 24; ++i) big["unknowns"].push_back(repeat(emoji, 320));
  big["message"] = "";
  // The gap is measured with an empty message. It is filled with whole four-byte characters, and
  // the remainder, 0 to 3 bytes, is filled with one-byte "m" characters.
  std::size_t needed = 32768 - big.dump().size();
  big["message"] = repeat(emoji, needed / 4) + repeat("m", needed % 4);
  ASSERT_EQ(big.dump().size(), 32768u);
  EXPECT_TRUE(validate_response(big, turns));
  big["message"] = big["message"].get<std::string>() + "m";
  expect_invalid(big, "32,769 bytes");
}

// The lambda decodes, lower-cases the whole sequence and re-encodes it, because casing can depend
// on neighbours and can change the length. It dereferences the decode result, so it is only used
// on valid UTF-8.
TEST(Unicode, LowerCasesWholeStringsWithTheDefaultMapping) {
  auto lower = [](std::string_view text) {
    std::string out;
    for (char32_t c : unicode::to_lower(*unicode::decode_utf8(text))) unicode::append_utf8(out, c);
    return out;
  };
  EXPECT_EQ(lower("ABC \xC3\x89"), "abc \xC3\xA9");
  EXPECT_EQ(lower("\xC4\xB0"), "i\xCC\x87");                          // İ → i + combining dot
  EXPECT_EQ(lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");           // ΟΣ → ος (final)
  EXPECT_EQ(lower("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");           // ΣΟ → σο
  EXPECT_EQ(lower("\xCE\xA3"), "\xCF\x83");                           // a lone sigma is not final
  EXPECT_FALSE(unicode::decode_utf8("\xED\xA0\x80"));                 // a surrogate
  EXPECT_FALSE(unicode::decode_utf8("\xC0\xAF"));                     // overlong
}

}  // namespace
}  // namespace quellmar::ai
