/*
 * Tests the core's brief rules: validate_brief's checks and limits, import_brief_text's size,
 * parsing, nesting, replacement and capacity rules, and remove_brief's refusal while a session
 * runs. Most cases start from valid_brief, change one thing and compare the returned error text
 * word for word, so the messages here must stay in step with the core's. ImportBrief gives each
 * test its own default Workspace, so briefs stored by one test never reach another.
 */
#include "core/briefs.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/sessions.h"
#include "fixtures.h"

namespace quellmar {
namespace {

using testing::valid_brief;

// The exact texts the core returns; the tests compare with equality, so any change of wording in
// the core must be made here too.
constexpr const char* VERSION = "This brief version is not supported. Export a version 1 JSON brief.";
constexpr const char* ID_TITLE = "The brief needs a valid ID and title.";
constexpr const char* NOT_A_BRIEF = "This file is not a Quellmar workflow brief.";
constexpr const char* DATE = "The brief creation date is invalid.";
constexpr const char* TOO_LARGE = "This brief is too large. Keep each answer below 20,000 characters.";
constexpr const char* READ = "Could not read this JSON brief. Export it from the Quellmar interview.";

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += unit;
  return out;
}

// The id cases show a byte limit of 100 (forty 3-byte characters make 120 and fail); the title
// cases fit a count in UTF-16 units of 240, since 240 two-byte BMP characters pass while 121
// characters outside the BMP (242 units) fail and 120 (240 units) pass.
TEST(ValidateBrief, ChecksInOrderAndReturnsTheFirstFailure) {
  const struct {
    const char* name;
    std::function<void(Brief&)> change;
    const char* error;  // null: the brief passes
  } cases[] = {
      {"valid", [](Brief&) {}, nullptr},
      {"version 2 before everything else",
       [](Brief& b) {
         // Each of these fields would fail its own check, so getting VERSION shows that the
         // version is checked before anything else.
         b.schema_version = 2;
         b.id = "";
         b.status = "x";
         b.created_at = "";
       },
       VERSION},
      {"version 0", [](Brief& b) { b.schema_version = 0; }, VERSION},
      {"id of spaces", [](Brief& b) { b.id = "   "; }, ID_TITLE},
      {"id of 100 bytes", [](Brief& b) { b.id = std::string(100, 'a'); }, nullptr},
      {"id of 101 bytes", [](Brief& b) { b.id = std::string(101, 'a'); }, ID_TITLE},
      {"id of 40 three-byte characters", [](Brief& b) { b.id = repeat("\u20AC", 40); }, ID_TITLE},
      {"title of no-break spaces", [](Brief& b) { b.title = "\u00A0\u3000"; }, ID_TITLE},
      {"title of 240 BMP characters", [](Brief& b) { b.title = repeat("\u00E9", 240); }, nullptr},
      {"title of 121 characters outside the BMP", [](Brief& b) { b.title = repeat("\U0001F600", 121); }, ID_TITLE},
      {"title of 120 characters outside the BMP", [](Brief& b) { b.title = repeat("\U0001F600", 120); }, nullptr},
      {"status with a capital", [](Brief& b) { b.status = "Draft"; }, NOT_A_BRIEF},
      {"status reviewed", [](Brief& b) { b.status = "reviewed"; }, nullptr},
      {"another mode", [](Brief& b) { b.mode = "guide"; }, NOT_A_BRIEF},
      {"date without a time", [](Brief& b) { b.created_at = "2026-10-04"; }, DATE},
      {"time without an offset", [](Brief& b) { b.created_at = "2026-10-04T12:00:00"; }, DATE},
      {"empty date", [](Brief& b) { b.created_at = ""; }, DATE},
      {"date with milliseconds", [](Brief& b) { b.created_at = "2026-10-04T12:00:00.123Z"; }, nullptr},
      {"answer of 20,000 bytes", [](Brief& b) { b.answers.effort = std::string(20'000, 'x'); }, nullptr},
      {"answer of 20,001 bytes", [](Brief& b) { b.answers.effort = std::string(20'001, 'x'); }, TOO_LARGE},
      {"200 steps", [](Brief& b) { b.steps.assign(200, "s"); }, nullptr},
      {"201 steps", [](Brief& b) { b.steps.assign(201, "s"); }, TOO_LARGE},
      {"50 open questions", [](Brief& b) { b.open_questions.assign(50, "q"); }, nullptr},
      {"51 open questions", [](Brief& b) { b.open_questions.assign(51, "q"); }, TOO_LARGE},
      {"step of 4,000 bytes", [](Brief& b) { b.steps = {std::string(4'000, 's')}; }, nullptr},
      {"step of 4,001 bytes", [](Brief& b) { b.steps = {std::string(4'001, 's')}; }, TOO_LARGE},
      {"open question of 4,001 bytes", [](Brief& b) { b.open_questions = {std::string(4'001, 'q')}; }, TOO_LARGE},
      {"20 clarification keys",
       [](Brief& b) {
         // Twenty distinct keys are the most allowed; the last case shows that a key's own length,
         // even 50,000 bytes, is not limited.
         for (int k = 0; k < 20; ++k) b.clarifications[testing::numbered("k", k)] = {};
       },
       nullptr},
      {"21 clarification keys",
       [](Brief& b) {
         // One key past the twenty allowed.
         for (int k = 0; k < 21; ++k) b.clarifications[testing::numbered("k", k)] = {};
       },
       TOO_LARGE},
      {"clarification list of 51 items", [](Brief& b) { b.clarifications["k"].assign(51, "i"); }, TOO_LARGE},
      {"clarification item of 20,001 bytes", [](Brief& b) { b.clarifications["k"] = {std::string(20'001, 'i')}; },
       TOO_LARGE},
      {"clarification key of 50,000 bytes", [](Brief& b) { b.clarifications[std::string(50'000, 'k')] = {"i"}; },
       nullptr},
  };
  // Each case starts from a fresh valid_brief, so no change carries over into the next case.
  for (const auto& c : cases) {
    Brief b = valid_brief();
    c.change(b);
    auto result = validate_brief(b);
    if (c.error) {
      // The result is checked as refused before error() is read.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      // gtest streams the message only when the check fails, so error() is read only when the
      // result holds one.
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    }
  }
}

class ImportBrief : public ::testing::Test {
 protected:
  Workspace workspace;
};

TEST_F(ImportBrief, StoresAndReturnsTheBrief) {
  // The compact text is what an export gives; the stored brief must equal the original and be the
  // workspace's only entry.
  auto stored = import_brief_text(workspace, write_compact(valid_brief("a")));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, valid_brief("a"));
  ASSERT_EQ(workspace.data.briefs.size(), 1u);
  EXPECT_EQ(workspace.data.briefs[0], *stored);
}

TEST_F(ImportBrief, RefusesTextsLargerThanOneMegabyteUnread) {
  std::string text = write_compact(valid_brief());
  // Trailing spaces pad the valid JSON to exactly 1,000,000 bytes, which is accepted; one more
  // space makes 1,000,001 and is refused, so the limit includes 1,000,000 and whitespace counts
  // toward it.
  const std::size_t pad = 1'000'000 - text.size();
  std::string exact = text + std::string(pad, ' ');
  EXPECT_TRUE(import_brief_text(workspace, exact));
  auto larger = import_brief_text(workspace, exact + " ");
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error(), "Choose a JSON brief smaller than 1 MB.");
}

TEST_F(ImportBrief, AnythingButOneBriefIsTheReadText) {
  const std::string valid = write_compact(valid_brief());
  for (const std::string& text : {std::string("[]"), std::string(R"({"schemaVersion":1})"), valid + " {}",
                                  std::string(""), std::string("\xEF\xBB\xBF") + valid}) {
    // An empty array, an object missing fields, a brief followed by a second value, an empty text
    // and a brief after a UTF-8 byte order mark all get the same READ message.
    auto result = import_brief_text(workspace, text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), READ) << text;
  }
  // No refused text left a brief behind.
  EXPECT_TRUE(workspace.data.briefs.empty());
}

// nested(3) is "[[[]]]": the given number of arrays, each inside the last.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(ImportBrief, RefusesBriefsNestedDeeperThanTheFileCanHoldInASession) {
  Brief deep = valid_brief();
  deep.readiness = nlohmann::json::parse(nested(123));  // the brief is level 1: 124 in all
  auto ok = import_brief_text(workspace, write_compact(deep));
  ASSERT_TRUE(ok) << ok.error();
  // Started as a session, the copy sits three levels deeper and still reads back.
  auto started = start_session(workspace, "brief-1", {"excel.exe"}, false, true);
  ASSERT_TRUE(started) << started.error();
  // The whole workspace is written in its file form and read back, so the import's depth limit
  // must leave room for the levels a session adds around its brief.
  auto back = read_data(write_file_form(workspace.data));
  EXPECT_TRUE(back) << back.error();

  // 124 arrays make 125 levels, one past what is accepted, and the refusal uses the same READ text
  // as any unreadable input.
  deep.readiness = nlohmann::json::parse(nested(124));
  auto refused = import_brief_text(workspace, write_compact(deep));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), READ);
}

TEST_F(ImportBrief, ValidatesAfterReading) {
  Brief b = valid_brief();
  b.schema_version = 2;
  // The text parses but has version 2, so the error is VERSION rather than READ: validation runs
  // on what was read.
  auto result = import_brief_text(workspace, write_compact(b));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), VERSION);
}

TEST_F(ImportBrief, ReplacesABriefWithTheSameIdInItsPlaceEvenAtFifty) {
  // Fifty briefs b0 to b49 fill the workspace; replacing b7 keeps the count at 50 and the brief at
  // index 7, while a new id is refused.
  for (int k = 0; k < 50; ++k) workspace.data.briefs.push_back(valid_brief(testing::numbered("b", k)));
  Brief replacement = valid_brief("b7");
  replacement.title = "Replaced";
  ASSERT_TRUE(import_brief_text(workspace, write_compact(replacement)));
  EXPECT_EQ(workspace.data.briefs.size(), 50u);
  EXPECT_EQ(workspace.data.briefs[7].title, "Replaced");

  auto refused = import_brief_text(workspace, write_compact(valid_brief("new")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "You have 50 saved briefs. Remove a brief before importing another.");
  EXPECT_EQ(workspace.data.briefs.size(), 50u);
}

TEST_F(ImportBrief, RefusesWhenTheWorkspaceWouldPassTheSoftLimit) {
  Brief big = valid_brief("big");
  // This one brief's task alone is WORKSPACE_SOFT_LIMIT bytes, so the workspace is already past
  // the limit and even a small import is refused.
  big.answers.task = std::string(WORKSPACE_SOFT_LIMIT, 'x');
  workspace.data.briefs.push_back(big);
  auto result = import_brief_text(workspace, write_compact(valid_brief("small")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The local workspace is nearly full. Delete old sessions or briefs before importing another.");
}

TEST(RemoveBrief, RemovesEveryBriefWithTheIdButNotTheRunningSessionsOne) {
  Workspace workspace;
  workspace.data.briefs = {valid_brief("a"), valid_brief("b"), valid_brief("a"), valid_brief("c")};
  // An unknown id counts as success and changes nothing.
  EXPECT_TRUE(remove_brief(workspace, "unknown"));
  EXPECT_EQ(workspace.data.briefs.size(), 4u);

  // The stopped session holds its own copy of brief "a", which the removal must leave untouched.
  Session stopped = testing::stopped_session("s-old", valid_brief("a"));
  workspace.data.sessions.push_back(stopped);
  // Both briefs with id "a" go, and "b" and "c" keep their order.
  ASSERT_TRUE(remove_brief(workspace, "a"));
  ASSERT_EQ(workspace.data.briefs.size(), 2u);
  EXPECT_EQ(workspace.data.briefs[0].id, "b");
  EXPECT_EQ(workspace.data.briefs[1].id, "c");
  EXPECT_EQ(workspace.data.sessions[0].brief, valid_brief("a"));

  // Once a session runs on brief "b", removing "b" is refused and the list stays as it was.
  ASSERT_TRUE(start_session(workspace, "b", {"excel.exe"}, false, true));
  auto refused = remove_brief(workspace, "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Stop the session before removing its brief.");
  EXPECT_EQ(workspace.data.briefs.size(), 2u);
}

}  // namespace
}  // namespace quellmar
