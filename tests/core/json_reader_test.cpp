/*
 * Checks that read_data and read_brief turn malformed or mistyped JSON into one message naming the
 * first fault and where it was found, and that valid text reads in both object form and array
 * form. The column is the count of characters read on the current line when the fault is found, so
 * empty input reports column 0 and a missing field in "{}" reports column 2. Small builders splice
 * a fixed brief head into briefs and workspaces. write_file_form is used at the end of one test to
 * show that dropped keys do not come back.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"

namespace quellmar {
namespace {

// One input that must fail, with the message expected for it: the whole message in the first test,
// a prefix of it in the second.
struct FaultCase {
  std::string text;
  std::string error;
};

// The leading required members of a brief, without braces, so tests can build full briefs around
// them.
constexpr const char* BRIEF_HEAD =
    R"("schemaVersion":1,"id":"b","title":"T","createdAt":"2026-10-04T12:00:00Z","status":"draft","mode":"adaptive-guide")";

// Adds the remaining required members with empty values, then appends rest. rest must begin with a
// comma, as in brief_with(",\"category\":null").
std::string brief_with(const std::string& rest) {
  return std::string("{") + BRIEF_HEAD + R"(,"answers":{},"steps":[],"openQuestions":[])" + rest + "}";
}

// The brief text starts after the 11 characters of {"briefs":[, so a fault in it reports 11 plus
// its own offset. For example, {"schemaVersion":1.0} fails at column 11 + 20 = 31.
std::string workspace_with_brief(const std::string& brief) { return R"({"briefs":[)" + brief + R"(],"sessions":[]})"; }

// A byte order mark is not skipped, and a Data in array form needs exactly two elements. A value
// under an unknown key is still parsed in full, so a fault inside it fails the read.
TEST(ReadData, ReportsTheFirstFaultWithItsPosition) {
  const FaultCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"{}", "missing field `briefs` at line 1 column 2"},
      {R"({"briefs":[]})", "missing field `sessions` at line 1 column 13"},
      {"[[]]", "invalid length 1, expected struct Data with 2 elements at line 1 column 4"},
      {"[]", "invalid length 0, expected struct Data with 2 elements at line 1 column 2"},
      {"[[],[],[]]", "trailing characters at line 1 column 8"},
      {R"({"briefs":[],"sessions":[]} x)", "trailing characters at line 1 column 29"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"briefs":[],"sessions":[],"briefs":[]})", "duplicate field `briefs` at line 1 column 35"},
      {R"({"briefs":null,"sessions":[]})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"briefs":[5],"sessions":[]})", "invalid type: integer `5`, expected struct Brief at line 1 column 12"},
      {R"({"briefs":"x","sessions":[]})", "invalid type: string \"x\", expected a sequence at line 1 column 13"},
      {"null", "invalid type: null, expected struct Data at line 1 column 4"},
      {R"({"briefs":[],"sessions":[])", "EOF while parsing an object at line 1 column 26"},
      {R"({"briefs":[],"sessions":[],})", "trailing comma at line 1 column 28"},
      {R"({"briefs":[] "sessions":[]})", "expected `,` or `}` at line 1 column 14"},
      {R"({"briefs" []})", "expected `:` at line 1 column 11"},
      {R"({briefs:[]})", "key must be a string at line 1 column 2"},
      {R"({"briefs":[,],"sessions":[]})", "expected value at line 1 column 12"},
      // An unknown key's value is skipped with the wording of a skipped value.
      {R"({"briefs":[],"sessions":[], "x": [1,]})", "expected value at line 1 column 37"},
      {R"({"briefs":[],"sessions":[],"x":{"a":1,}})", "key must be a string at line 1 column 39"},
      {R"({"briefs":[],"sessions":[],"x":{"a":1,)", "EOF while parsing an object at line 1 column 38"},
      {R"({"briefs":[],"sessions":[],"x":-)", "invalid number at line 1 column 32"},
      {R"({"briefs":[],"sessions":[],"x":1.)", "invalid number at line 1 column 33"},
      {R"({"briefs":[],"sessions":[],"x":"a\qb"})", "invalid escape at line 1 column 35"},
      {"{\"briefs\":[],\"sessions\":[],\"x\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 33"},
      {"{\"briefs\":[],\"sessions\":[],\"a\nb\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"briefs":[],"sessions":[],"\ud800x":1})", "unexpected end of hex escape at line 1 column 35"},
      {R"({"briefs":[],"sessions":[],"\udc00":1})", "lone leading surrogate in hex escape at line 1 column 34"},
      {"{\"briefs\":[],\"sessions\":[],\"x\":\"\xFF\"}", "invalid unicode code point at line 1 column 34"},
      {R"({"briefs":[],"sessions":[],"x":nul})", "expected ident at line 1 column 35"},
      {R"({"briefs":[],"sessions":[],"x":01})", "invalid number at line 1 column 33"},
      {R"({"briefs":[],"sessions":[],"x":1.})", "invalid number at line 1 column 34"},
      {R"({"briefs":[1e400],"sessions":[]})", "number out of range at line 1 column 16"},
      {R"({"briefs":[],"sessions":[],"x":"abc)", "EOF while parsing a string at line 1 column 35"},
      {"{\n  \"briefs\": [],\n  \"sessions\": [\n    {\"id\": 7}\n  ]\n}",
       "invalid type: integer `7`, expected a string at line 4 column 12"},
  };
  for (const auto& c : cases) {
    auto result = read_data(c.text);
    // ASSERT rather than EXPECT, since calling error() on a result that holds a value is
    // undefined.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

// Only prefixes are compared, because the duplicate-id column depends on the length of the brief
// head. 1e0 is reported as floating point `1.0`, so an exponent never counts as an integer. A
// Brief in array form expects 12 elements and an Event expects 4.
TEST(ReadData, NamesTheFaultsOfRecordFields) {
  const FaultCase cases[] = {
      {workspace_with_brief(brief_with(R"(,"id":"again")")), "duplicate field `id` at line 1 column "},
      {workspace_with_brief(R"({"schemaVersion":1.0})"), "invalid type: floating point `1.0`, expected u32 at line 1 column 31"},
      {workspace_with_brief(R"({"schemaVersion":1e0})"), "invalid type: floating point `1.0`, expected u32 at line 1 column 31"},
      {workspace_with_brief(R"({"schemaVersion":-1})"), "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {workspace_with_brief(R"({"schemaVersion":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
      {workspace_with_brief(R"({"schemaVersion":"1"})"), "invalid type: string \"1\", expected u32 at line 1 column 31"},
      {workspace_with_brief(R"({"schemaVersion":1})"), "missing field `id` at line 1 column 30"},
      {workspace_with_brief("[1]"), "invalid length 1, expected struct Brief with 12 elements at line 1 column 14"},
      {workspace_with_brief(brief_with(R"(,"clarifications":null)")), "invalid type: null, expected a map"},
      {workspace_with_brief(brief_with(R"(,"clarifications":{"k":[null]})")), "invalid type: null, expected a string"},
      {R"({"briefs":[],"sessions":[{"captureTitles":1}]})", "invalid type: integer `1`, expected a boolean at line 1 column 43"},
      {R"({"briefs":[],"sessions":[{"events":[{"at":"a"}]}]})", "missing field `kind` at line 1 column 46"},
      {R"({"briefs":[],"sessions":[{"events":[["a","b",null]]}]})",
       "invalid length 3, expected struct Event with 4 elements at line 1 column 50"},
      {R"({"briefs":[],"sessions":[{"brief":true}]})", "invalid type: boolean `true`, expected struct Brief at line 1 column 38"},
      {R"({"briefs":[],"sessions":[{"status":null}]})", "invalid type: null, expected a string at line 1 column 39"},
  };
  for (const auto& c : cases) {
    auto result = read_data(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.text << "\n" << result.error();
  }
}

// The null fails at column 23, just past the null. A type fault in a member is reported before the
// fields still missing from the object.
TEST(ReadData, AnswersTakeNoNull) {
  auto result = read_brief(R"({"answers":{"task":null}})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid type: null, expected a string at line 1 column 23");
}

// Unknown keys are dropped at every level: in an event, in the session's brief, in the session and
// in Data. The skipped "more" array holds 1e400 and unpaired surrogates, yet it reads. The same
// values fail where they are decoded, as the first test shows.
TEST(ReadData, AcceptsAnyMemberOrderAndDropsUnknownKeys) {
  const std::string text = R"({"sessions":[{"events":[{"kind":"started","at":"t0","extra":{"deep":[1,{"x":null}]}}],
    "captureTitles":false,"allowedApps":["a.exe"],"status":"stopped","stoppedAt":null,"startedAt":"t0",
    "brief":)" + brief_with(R"(,"unknown":{"a":1})") + R"(,"id":"s1","unknown":true}],"briefs":[],
    "more":[1e400,-0.0E+0,"\udc00\ud800"]})";
  auto data = read_data(text);
  ASSERT_TRUE(data) << data.error();
  ASSERT_EQ(data->sessions.size(), 1u);
  const Session& s = data->sessions[0];
  EXPECT_EQ(s.id, "s1");
  // A stoppedAt of null reads as absent, and last_sample is never filled from the file.
  EXPECT_FALSE(s.stopped_at);
  EXPECT_FALSE(s.last_sample);
  // The unknown "extra" member leaves no trace in the event.
  EXPECT_EQ(s.events[0], (Event{"t0", "started", {}, {}}));
  const std::string written = write_file_form(*data);
  EXPECT_EQ(written.find("unknown"), std::string::npos);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  // Writing back keeps the absent stoppedAt as an explicit null.
  EXPECT_NE(written.find("\"stoppedAt\": null"), std::string::npos);
}

// Array elements follow the object members in order. The brief here has nine elements, and its
// answers are a one-element array that fills only task. The session's brief uses null for its two
// free values.
TEST(ReadData, TheArrayFormReadsLikeTheObjectForm) {
  auto from_arrays = read_data(R"([[[1,"b","T","c","draft","adaptive-guide",["task"],["s"],[]]],
    [["s1",[0,"x","y","z","s","m",[],[],[],{},null,null],"t0",null,"stopped",[],true,[["t0","focus","a.exe",null]]]]])");
  ASSERT_TRUE(from_arrays) << from_arrays.error();
  const Brief& b = from_arrays->briefs[0];
  EXPECT_EQ(b.answers.task, "task");
  EXPECT_EQ(b.answers.effort, "");
  EXPECT_TRUE(b.clarifications.empty());
  EXPECT_FALSE(b.category);
  const Session& s = from_arrays->sessions[0];
  EXPECT_TRUE(s.capture_titles);
  EXPECT_EQ(s.events[0], (Event{"t0", "focus", "a.exe", {}}));
  // An empty briefs array and an empty sessions array make a valid empty Data.
  EXPECT_TRUE(read_data("[[],[]]").has_value());
}

// category and readiness keep any JSON value. A null category is read as absent rather than as a
// JSON null.
TEST(ReadData, NullMeansAbsentOnlyForTheOptionalFields) {
  auto brief = read_brief(brief_with(R"(,"category":null,"readiness":{"status":"x","nextStep":"y"})"));
  ASSERT_TRUE(brief) << brief.error();
  EXPECT_FALSE(brief->category);
  ASSERT_TRUE(brief->readiness);
  // dump lists the keys sorted, not in input order.
  EXPECT_EQ(brief->readiness->dump(), R"({"nextStep":"y","status":"x"})");
}

// This brief is written out in full, without brief_with, so that only the schemaVersion value
// changes.
TEST(ReadData, SchemaVersionTakesTheWholeUnsigned32BitRange) {
  for (const char* v : {"0", "4294967295"}) {
    auto brief = read_brief(std::string(R"({"schemaVersion":)") + v + R"(,"id":"b","title":"T","createdAt":"c","status":"s","mode":"m","answers":{},"steps":[],"openQuestions":[]})");
    ASSERT_TRUE(brief) << v << ": " << brief.error();
    EXPECT_EQ(std::to_string(brief->schema_version), v);
  }
}

// Unlike a repeated record field, which is an error, a repeated key in a map keeps its last value.
// Keys are case-sensitive, so "K" is a separate entry.
TEST(ReadData, ClarificationsAndFreeValuesKeepTheLastOfARepeatedKey) {
  auto brief = read_brief(brief_with(R"(,"clarifications":{"k":["first"],"K":[],"k":["last"]},"category":{"a":1,"a":2})"));
  ASSERT_TRUE(brief) << brief.error();
  EXPECT_EQ(brief->clarifications.at("k"), std::vector<std::string>{"last"});
  EXPECT_EQ(brief->category->dump(), R"({"a":2})");
}

TEST(ReadData, UnescapesStrings) {
  auto brief = read_brief(std::string("{") + BRIEF_HEAD +
                          R"(,"answers":{"task":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"},"steps":[],"openQuestions":[]})");
  ASSERT_TRUE(brief) << brief.error();
  EXPECT_EQ(brief->answers.task, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", 14) + std::string(1, '\0'));
}

// levels opening brackets then as many closing ones, for example nested(2) is "[[]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ReadData, NestsAtMost127Levels) {
  // Data (1) > briefs (2) > brief (3) > category: 124 more levels reach 127.
  auto ok = read_data(workspace_with_brief(brief_with(",\"category\":" + nested(124))));
  EXPECT_TRUE(ok) << ok.error();
  // One more level makes 128.
  auto deep = read_data(workspace_with_brief(brief_with(",\"category\":" + nested(125))));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column ")) << deep.error();
  // Skipped values count as well.
  auto skipped = read_data(R"({"briefs":[],"sessions":[],"x":)" + nested(127) + "}");
  ASSERT_FALSE(skipped);
  // The Data object is level 1, and the 127 brackets after "x": take it to 128. The prefix
  // {"briefs":[],"sessions":[],"x": is 31 characters, so the fault is found at column 31 + 127 =
  // 158.
  EXPECT_EQ(skipped.error(), "recursion limit exceeded at line 1 column 158");
}

// read_brief takes an optional depth limit. Here the brief object is level 1 and the brackets add
// 123 more.
TEST(ReadBrief, HonoursASmallerDepthLimit) {
  const std::string text = brief_with(",\"category\":" + nested(123));  // 124 levels in all
  EXPECT_TRUE(read_brief(text, 124));
  EXPECT_FALSE(read_brief(text, 123));
}

}  // namespace
}  // namespace quellmar
