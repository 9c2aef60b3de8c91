// The dispatcher: names, argument decoding and its refusal texts.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "main/ai_commands.h"
#include "main/dispatch.h"

namespace quellmar {
namespace {

using testing::invoke;

class Dispatch : public ::testing::Test {
 protected:
  testing::TempRoot root;
  std::shared_ptr<AppState> app = testing::open_app(root.path());
  ai::AiState ai;
};

TEST_F(Dispatch, OtherNamesAreLeftToTheCallerWhichRejectsThemAsNotFound) {
  for (const char* name : {"export", "Snapshot", "plugin:window|minimize", ""}) {
    auto reply = invoke(*app, ai, name);
    EXPECT_FALSE(reply.handled) << name;
  }
  EXPECT_EQ(not_found_reply("export"), "\"Command export not found\"");
}

TEST_F(Dispatch, RefusesArgumentsThatDoNotDecodeWithTheTextOfTheFirstFailingKey) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* refusal;
  };
  const Case cases[] = {
      {"import_brief", nlohmann::json::object(),
       "invalid args `json` for command `import_brief`: command import_brief missing required key json"},
      {"import_brief", {{"json", 5}},
       "invalid args `json` for command `import_brief`: invalid type: integer `5`, expected a string"},
      {"start_observation", nlohmann::json::object(),
       "invalid args `briefId` for command `start_observation`: command start_observation missing required key "
       "briefId"},
      {"start_observation", {{"briefId", "b"}, {"allowedApps", nullptr}},
       "invalid args `allowedApps` for command `start_observation`: invalid type: null, expected a sequence"},
      {"start_observation", {{"briefId", "b"}, {"allowedApps", {"a.exe", 1}}},
       "invalid args `allowedApps` for command `start_observation`: invalid type: integer `1`, expected a string"},
      {"start_observation", {{"briefId", "b"}, {"allowedApps", {"a.exe"}}, {"captureTitles", "true"}, {"consent", true}},
       "invalid args `captureTitles` for command `start_observation`: invalid type: string \"true\", expected a "
       "boolean"},
      {"start_observation", {{"briefId", "b"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}},
       "invalid args `consent` for command `start_observation`: command start_observation missing required key "
       "consent"},
      {"delete_session", {{"id", nullptr}},
       "invalid args `id` for command `delete_session`: invalid type: null, expected a string"},
      {"delete_brief", {{"id", 1.5}},
       "invalid args `id` for command `delete_brief`: invalid type: floating point `1.5`, expected a string"},
      {"export_session", {{"id", {{"a", 1}}}},
       "invalid args `id` for command `export_session`: invalid type: map, expected a string"},
      {"save_export", {{"id", true}},
       "invalid args `id` for command `save_export`: invalid type: boolean `true`, expected a string"},
      {"ai_status", nlohmann::json::object(),
       "invalid args `mode` for command `ai_status`: command ai_status missing required key mode"},
      {"ai_status", {{"mode", "api"}, {"model", 3}},
       "invalid args `model` for command `ai_status`: invalid type: integer `3`, expected a string"},
      {"ai_interview", nlohmann::json::object(),
       "invalid args `request` for command `ai_interview`: command ai_interview missing required key request"},
  };
  for (const Case& c : cases) {
    auto reply = invoke(*app, ai, c.command, c.args);
    EXPECT_TRUE(reply.handled) << c.command;
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.error(), c.refusal);
  }
  auto snapshot = invoke(*app, ai, "snapshot");
  EXPECT_EQ(snapshot.value()["data"], nlohmann::json::parse(R"({"briefs":[],"sessions":[]})"))
      << "a refused call changes nothing";
}

TEST_F(Dispatch, IgnoresMembersACommandDoesNotRead) {
  auto reply = invoke(*app, ai, "pause_observation", {{"id", 1}, {"extra", true}});
  EXPECT_EQ(reply.error(), "No session is running.");
}

TEST_F(Dispatch, AiStatusTakesAMissingAndANullModelAlike) {
  auto without = invoke(*app, ai, "ai_status", {{"mode", "api"}});
  auto with_null = invoke(*app, ai, "ai_status", {{"mode", "api"}, {"model", nullptr}});
  EXPECT_EQ(without.text, with_null.text);
  EXPECT_EQ(without.error().find("invalid args"), std::string::npos) << without.text;
}

TEST(DecodeInterviewRequest, ReadsTheRequestArgumentOrGivesTheArgumentRefusal) {
  const nlohmann::json request = {{"schemaVersion", 1}, {"mode", "local"}, {"turns", {{{"id", "u1"}, {"role", "user"}, {"text", "t"}}}}};
  auto decoded = decode_interview_request({{"request", request}});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->turns, (std::vector<ai::Turn>{{"u1", "user", "t"}}));
  EXPECT_FALSE(decoded->model);

  const char* prefix = "invalid args `request` for command `ai_interview`: ";
  nlohmann::json extra = request;
  extra["extra"] = 1;
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"request", extra}},
                                     nlohmann::json{{"request", {request}}}, nlohmann::json{{"request", nullptr}}}) {
    auto refused = decode_interview_request(args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_TRUE(refused.error().starts_with(prefix)) << refused.error();
  }
}

TEST_F(Dispatch, AiCancelResolvesWithNullAtOnce) {
  auto reply = invoke(*app, ai, "ai_cancel");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "null");
}

}  // namespace
}  // namespace quellmar
