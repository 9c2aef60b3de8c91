/*
 * Checks the three writers against exact text and against read_data. The file form has two-space
 * indentation with record members in declaration order. The compact form has no white space.
 * to_value builds an nlohmann::json with the same members. file_form_size must agree with the
 * length of write_file_form. Nested maps and free JSON values come out with their keys sorted by
 * byte.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "fixtures.h"

namespace quellmar {
namespace {

// The file form has no trailing newline.
TEST(FileForm, DefaultDataIsThirtySixBytes) {
  const std::string text = write_file_form(Data{});
  EXPECT_EQ(text, "{\n  \"briefs\": [],\n  \"sessions\": []\n}");
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(file_form_size(Data{}), 36u);
}

// A brief with empty answers, a step that exercises each class of character escaping, and map keys
// that differ in case. Its readiness holds every JSON value type. The session's stoppedAt is
// cleared so that it writes null, and one of its two events has no title.
Data sample_data() {
  Brief b = testing::valid_brief("b1");
  b.answers = Answers{};
  b.steps = {"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9"};
  b.open_questions = {};
  b.clarifications = {{"lower", {"x"}}, {"Upper", {}}};
  b.readiness = nlohmann::json::parse(R"({"status":"draft","nextStep":"review","n":[1,-2,2.5,true,null,{}]})");
  Session s = testing::stopped_session("s1", b);
  s.stopped_at.reset();
  s.events = {Event{"t1", "focus", "excel.exe", {}}, Event{"t2", "focus", "excel.exe", "Book1"}};
  return Data{{b}, {s}};
}

constexpr const char* BRIEF_FILE_FORM = R"({
      "schemaVersion": 1,
      "id": "b1",
      "title": "Monthly invoices",
      "createdAt": "2026-10-04T12:00:00Z",
      "status": "draft",
      "mode": "adaptive-guide",
      "answers": {
        "task": "",
        "frequency": "",
        "steps": "",
        "exceptions": "",
        "success": "",
        "approvals": "",
        "trigger": "",
        "effort": ""
      },
      "steps": [
        "q\"b\\s/\b\f\n\r\t\u0001\u001f)"
                                       "\x7f\xC3\xA9"
                                       R"("
      ],
      "openQuestions": [],
      "clarifications": {
        "Upper": [],
        "lower": [
          "x"
        ]
      },
      "readiness": {
        "n": [
          1,
          -2,
          2.5,
          true,
          null,
          {}
        ],
        "nextStep": "review",
        "status": "draft"
      }
    })";

TEST(FileForm, WritesMembersInOrderWithTwoSpaceIndentation) {
  const Data data = sample_data();
  const std::string text = write_file_form(data);
  std::string expected = std::string("{\n  \"briefs\": [\n    ") + BRIEF_FILE_FORM + "\n  ],\n  \"sessions\": [\n    {\n" +
                         "      \"id\": \"s1\",\n      \"brief\": ";
  // The session's copy of the brief sits two levels deeper.
  std::string copy = BRIEF_FILE_FORM;
  // Replacing one newline with three characters, then stepping 3 past it, means the newline just
  // inserted is never found again. Each line after the first moves two spaces right.
  for (std::size_t pos = 0; (pos = copy.find('\n', pos)) != std::string::npos; pos += 3) copy.replace(pos, 1, "\n  ");
  // An event with no title has no "title" member at all.
  expected += copy + ",\n" +
              "      \"startedAt\": \"2026-10-04T12:00:00+00:00\",\n"
              "      \"stoppedAt\": null,\n"
              "      \"status\": \"stopped\",\n"
              "      \"allowedApps\": [\n        \"excel.exe\"\n      ],\n"
              "      \"captureTitles\": false,\n"
              "      \"events\": [\n"
              "        {\n          \"at\": \"t1\",\n          \"kind\": \"focus\",\n          \"process\": \"excel.exe\"\n        },\n"
              "        {\n          \"at\": \"t2\",\n          \"kind\": \"focus\",\n          \"process\": \"excel.exe\",\n"
              "          \"title\": \"Book1\"\n        }\n"
              "      ]\n    }\n  ]\n}";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(file_form_size(data), text.size());
}

// Data's == compares every record field, so the file form loses nothing.
TEST(FileForm, ReadsBackToTheSameRecords) {
  const Data data = sample_data();
  auto back = read_data(write_file_form(data));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, data);
}

// The space in "a b" stays, because it is inside a string. Empty clarifications are still written
// as {}, while an absent readiness is left out. The category keys come out sorted: "a" before "z".
TEST(CompactForm, HasNoWhiteSpaceBetweenTokens) {
  Brief b = testing::valid_brief("b1");
  b.steps = {};
  b.open_questions = {"a b"};
  b.category = nlohmann::json::parse(R"({"z":[],"a":{"k":"v"}})");
  EXPECT_EQ(write_compact(b),
            R"({"schemaVersion":1,"id":"b1","title":"Monthly invoices","createdAt":"2026-10-04T12:00:00Z",)"
            R"("status":"draft","mode":"adaptive-guide","answers":{"task":"Send the invoices","frequency":"",)"
            R"("steps":"","exceptions":"","success":"","approvals":"","trigger":"","effort":""},"steps":[],)"
            R"("openQuestions":["a b"],"clarifications":{},"category":{"a":{"k":"v"},"z":[]}})");
  const Data data = sample_data();
  // The compact form of the whole Data also reads back equal.
  auto back = read_data(write_compact(data));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, data);
}

// stoppedAt is present as null, while the absent category, the missing title and the memory-only
// last sample have no member at all.
TEST(ValueForm, HoldsTheSameMembers) {
  const Data data = sample_data();
  const nlohmann::json value = to_value(data.sessions[0]);
  EXPECT_TRUE(value.at("stoppedAt").is_null());
  EXPECT_FALSE(value.contains("last_sample"));
  EXPECT_FALSE(value.at("events").at(0).contains("title"));
  EXPECT_EQ(value.at("brief").at("clarifications").at("lower"), nlohmann::json::array({"x"}));
  EXPECT_EQ(value.at("brief").at("readiness"), *data.briefs[0].readiness);
  EXPECT_FALSE(value.at("brief").contains("category"));
  EXPECT_EQ(to_value(data).at("sessions").size(), 1u);
}

}  // namespace
}  // namespace quellmar
