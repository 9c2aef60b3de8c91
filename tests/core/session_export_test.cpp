/*
 * Checks build_session_export: it prints one ended session inside a fixed envelope as indented
 * JSON, with the keys sorted at every level rather than in record order. Only exportedAt changes
 * between exports, and it ends in +00:00. Sessions are found by exact id, and only a session that
 * is no longer active or paused can be exported.
 */
#include "core/session_export.h"

#include <gtest/gtest.h>

#include "core/sessions.h"
#include "fixtures.h"

namespace quellmar {
namespace {

class Export : public ::testing::Test {
 protected:
  // The brief's lists and answers are emptied so the expected text stays short. The title holds a
  // slash and é, which are written unescaped. The workspace holds the session but no briefs, since
  // the export uses the session's own copy of the brief.
  Export() {
    Brief b = testing::valid_brief();
    b.answers = Answers{};
    b.steps = {};
    b.open_questions = {};
    Session s = testing::stopped_session("s1", b);
    s.events = {Event{"t0", "started", {}, {}}, Event{"t1", "focus", "excel.exe", "Book/1 \u00e9"},
                Event{"t2", "stopped", {}, {}}};
    workspace.data.sessions.push_back(s);
  }
  Workspace workspace;
};

TEST_F(Export, WritesEveryObjectWithSortedKeys) {
  auto text = build_session_export(workspace, "s1");
  ASSERT_TRUE(text) << text.error();
  // The time is taken back out of the output, because it differs on each call.
  const std::string at = nlohmann::json::parse(*text).at("exportedAt");
  const std::string expected = R"({
  "capture": "foreground-app-metadata",
  "containsClipboard": false,
  "containsKeystrokes": false,
  "containsScreenshots": false,
  "exportedAt": ")" + at + R"(",
  "kind": "observation-session",
  "product": "Quellmar",
  "samplingIntervalMs": 1000,
  "schemaVersion": 1,
  "session": {
    "allowedApps": [
      "excel.exe"
    ],
    "brief": {
      "answers": {
        "approvals": "",
        "effort": "",
        "exceptions": "",
        "frequency": "",
        "steps": "",
        "success": "",
        "task": "",
        "trigger": ""
      },
      "clarifications": {},
      "createdAt": "2026-10-04T12:00:00Z",
      "id": "brief-1",
      "mode": "adaptive-guide",
      "openQuestions": [],
      "schemaVersion": 1,
      "status": "draft",
      "steps": [],
      "title": "Monthly invoices"
    },
    "captureTitles": false,
    "events": [
      {
        "at": "t0",
        "kind": "started"
      },
      {
        "at": "t1",
        "kind": "focus",
        "process": "excel.exe",
        "title": "Book/1 )" "\u00e9" R"("
      },
      {
        "at": "t2",
        "kind": "stopped"
      }
    ],
    "id": "s1",
    "startedAt": "2026-10-04T12:00:00+00:00",
    "status": "stopped",
    "stoppedAt": "2026-10-04T13:00:00+00:00"
  }
})";
  EXPECT_EQ(*text, expected);
  EXPECT_TRUE(at.ends_with("+00:00"));
}

// readiness may be any JSON value, here a string. Sorting puts category between answers and
// clarifications, and readiness between openQuestions and status.
TEST_F(Export, KeepsOptionalBriefMembersSortedAndStoppedAtAsNull) {
  Session& s = workspace.data.sessions[0];
  s.brief.category = nlohmann::json::parse(R"({"b":1,"a":[2]})");
  s.brief.readiness = "ready";
  s.brief.clarifications = {{"z", {"1"}}, {"A", {}}};
  s.stopped_at.reset();
  auto text = build_session_export(workspace, "s1");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("answers": {)"), std::string::npos);
  const auto pos = [&](std::string_view key) { return text->find(key); };
  EXPECT_LT(pos("\"answers\""), pos("\"category\""));
  EXPECT_LT(pos("\"category\""), pos("\"clarifications\""));
  EXPECT_LT(pos("\"openQuestions\""), pos("\"readiness\": \"ready\""));
  // The brief's members are indented six spaces, so this match finds the brief's own schemaVersion
  // and not the envelope's.
  EXPECT_LT(pos("\"readiness\""), pos("\"schemaVersion\": 1,\n      \"status\""));
  EXPECT_NE(text->find("\"category\": {\n        \"a\": [\n          2\n        ],\n        \"b\": 1\n      }"),
            std::string::npos);
  EXPECT_NE(text->find("\"clarifications\": {\n        \"A\": [],\n        \"z\""), std::string::npos);
  // With sorted keys, stoppedAt is the last member of the session, and when absent it is written
  // as null.
  EXPECT_TRUE(text->ends_with("\"stoppedAt\": null\n  }\n}"));
}

// "interrupted" counts as ended, like "stopped". The id match is case-sensitive, so "S1" is not
// found.
TEST_F(Export, OnlyEndedSessionsExport) {
  workspace.data.sessions[0].status = "interrupted";
  EXPECT_TRUE(build_session_export(workspace, "s1"));
  for (const char* status : {"active", "paused"}) {
    workspace.data.sessions[0].status = status;
    auto r = build_session_export(workspace, "s1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Stop this session before exporting it.");
  }
  EXPECT_EQ(build_session_export(workspace, "S1").error(), "Session not found.");
}

TEST_F(Export, TwoExportsDifferOnlyInTheirTime) {
  auto a = nlohmann::json::parse(*build_session_export(workspace, "s1"));
  auto b = nlohmann::json::parse(*build_session_export(workspace, "s1"));
  a.erase("exportedAt");
  b.erase("exportedAt");
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace quellmar
