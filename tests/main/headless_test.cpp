// The workspace commands end to end through quellmar-headless: real observation
// thread, real files, one JSON line per command.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "headless_process.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HeadlessProcess;

nlohmann::json value_of(const nlohmann::json& reply) {
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  return reply.value("value", nlohmann::json());
}

std::string error_of(const nlohmann::json& reply) {
  EXPECT_EQ(reply["ok"], false) << reply.dump();
  return reply.value("error", nlohmann::json("")).dump();
}

const nlohmann::json START_ARGS = {
    {"briefId", "brief-1"}, {"allowedApps", {"quellmar.exe"}}, {"captureTitles", false}, {"consent", true}};

// Waits until the saved workspace holds `needle`; the limit only ends a run that failed, so it leaves
// a busy machine all the time it needs.
bool wait_for_file_text(const fs::path& file, const std::string& needle, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (testing::read_file(file).find(needle) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(Headless, DrivesEveryWorkspaceCommandThroughTheRealObservationThread) {
  testing::TempRoot root;
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "fixed"});
  const fs::path file = root.path() / "workspace.json";

  EXPECT_EQ(value_of(driver.call("import_brief", {{"json", testing::brief_json()}}))["id"], "brief-1");
  const std::string id = value_of(driver.call("start_observation", START_ARGS));
  ASSERT_TRUE(wait_for_file_text(file, "\"process\": \"quellmar.exe\"")) << "the thread records the fixed sample";

  for (const char* command : {"pause_observation", "resume_observation", "stop_observation"}) {
    EXPECT_TRUE(value_of(driver.call(command)).is_null()) << command;
  }
  auto session = value_of(driver.call("snapshot"))["data"]["sessions"][0];
  EXPECT_EQ(session["status"], "stopped");
  EXPECT_EQ(session["events"].size(), 5u);

  const std::string document = value_of(driver.call("export_session", {{"id", id}}));
  EXPECT_TRUE(document.starts_with("{\n  \"capture\": \"foreground-app-metadata\""));
  const fs::path saved = value_of(driver.call("save_export", {{"id", id}})).get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_TRUE(value_of(driver.call("delete_session", {{"id", id}})).is_null());
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(value_of(driver.call("delete_brief", {{"id", "brief-1"}})).is_null());
  EXPECT_EQ(error_of(driver.call("finish_qa")), "\"Synthetic QA mode is required.\"");
  EXPECT_EQ(error_of(driver.call("export")), "\"Command export not found\"");

  driver.close_input();
  EXPECT_EQ(driver.wait_exit(60s), 0);
  EXPECT_EQ(nlohmann::json::parse(testing::read_file(file)), nlohmann::json::parse(R"({"briefs":[],"sessions":[]})"));
}

TEST(Headless, AFailedSaveAfterASamplePausesTheSessionAndLeavesTheFile) {
  testing::TempRoot root;
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "fixed"});
  const fs::path file = root.path() / "workspace.json";
  value_of(driver.call("import_brief", {{"json", testing::brief_json()}}));
  value_of(driver.call("start_observation", START_ARGS));
  ASSERT_TRUE(wait_for_file_text(file, "\"focus\""));
  // The folder in the pending file's place must be there before the new session's first sample. A
  // machine too busy to set it up within the second between two cycles gets another try.
  std::string before;
  nlohmann::json snapshot;
  for (int attempt = 0; attempt < 10 && snapshot["observerError"].is_null(); ++attempt) {
    fs::remove(root.path() / "workspace.pending.json");
    value_of(driver.call("stop_observation"));
    value_of(driver.call("start_observation", START_ARGS));
    fs::create_directory(root.path() / "workspace.pending.json");
    before = testing::read_file(file);
    for (;;) {
      snapshot = value_of(driver.call("snapshot"));
      // Either the failure is reported, or the sample was saved before the folder came.
      const auto& events = snapshot["data"]["sessions"][0]["events"];
      if (!snapshot["observerError"].is_null() || events.back()["kind"] == "focus") break;
      std::this_thread::sleep_for(50ms);
    }
  }
  const std::string error = snapshot["observerError"].is_string() ? snapshot["observerError"].get<std::string>() : "";
  EXPECT_TRUE(error.starts_with("Observation paused because saving failed: Could not save local data: ")) << error;
  auto session = snapshot["data"]["sessions"][0];
  EXPECT_EQ(session["status"], "paused");
  EXPECT_EQ(session["events"].back()["kind"], "paused-save-failure");
  EXPECT_EQ(session["events"].size(), 2u) << "started, then the pause; the sample is gone";
  EXPECT_EQ(testing::read_file(file), before);
}

TEST(Headless, TheCheckRunPassesAndWritesItsResultAtTheEndOfInput) {
  testing::TempRoot root;
  testing::TempRoot temp;
  HeadlessProcess driver({"--root", root.path().string(), "--qa"}, {{"TMPDIR", temp.path().string()}});
  const fs::path file = root.path() / "workspace.json";
  value_of(driver.call("import_brief", {{"json", testing::brief_json()}}));
  value_of(driver.call("start_observation", START_ARGS));
  ASSERT_TRUE(wait_for_file_text(file, "\"focus\""));
  for (const char* command : {"pause_observation", "resume_observation", "stop_observation"}) {
    value_of(driver.call(command));
  }
  EXPECT_EQ(value_of(driver.call("snapshot"))["qaMode"], true);
  EXPECT_TRUE(value_of(driver.call("finish_qa")).is_null());
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(60s), 0);
  auto result = nlohmann::json::parse(testing::read_file(temp.path() / "quellmar-qa-result.json"));
  EXPECT_EQ(result["passed"], true) << result.dump();
  EXPECT_EQ(result["root"], root.path().string());
}

TEST(Headless, TheCheckRunEndsByItselfAfterEightSeconds) {
  testing::TempRoot root;
  testing::TempRoot temp;
  HeadlessProcess driver({"--root", root.path().string(), "--qa"}, {{"TMPDIR", temp.path().string()}});
  EXPECT_FALSE(driver.wait_exit(6s).has_value()) << "not before its eight seconds";
  EXPECT_EQ(driver.wait_exit(60s), 0);
  auto result = nlohmann::json::parse(testing::read_file(temp.path() / "quellmar-qa-result.json"));
  EXPECT_EQ(result["passed"], false);
  EXPECT_EQ(result["sessions"], 0);
}

TEST(Headless, AWorkspaceThatCannotBeLoadedEndsWithItsErrorAndExitCode2) {
  testing::TempRoot root;
  std::ofstream(root.path() / "workspace.json") << "{";
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "none"});
  EXPECT_EQ(driver.wait_exit(60s), 2);
  EXPECT_TRUE(driver.error_output().starts_with("The local workspace could not be read. It has been preserved: "))
      << driver.error_output();
  EXPECT_EQ(testing::read_file(root.path() / "workspace.json"), "{");
}

TEST(Headless, AnswersEveryLineAndWaitsForTaskRepliesBeforeItEnds) {
  testing::TempRoot root;
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "none"});
  driver.send_line("not json");
  driver.send("s", "ai_status", {{"mode", "cloud"}});  // refused by the interviewer, without the network
  driver.send(nlohmann::json{{"nested", 1}}, "snapshot");
  driver.close_input();
  std::map<std::string, nlohmann::json> replies;
  for (int i = 0; i < 3; ++i) {
    auto reply = driver.read_reply();
    ASSERT_TRUE(reply.has_value());
    replies[(*reply)["id"].dump()] = *reply;
  }
  EXPECT_EQ(replies["null"]["ok"], false);
  EXPECT_EQ(replies["\"s\""]["ok"], false) << "an unknown mode is the interviewer's own refusal";
  EXPECT_EQ(replies["{\"nested\":1}"]["ok"], true);
  EXPECT_EQ(driver.wait_exit(60s), 0);
}

TEST(Headless, ALineNestedTooDeeplyIsRefusedAndTheDriverGoesOn) {
  testing::TempRoot root;
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "none"});
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string line_error = "\"Each line must be a JSON object with a string member cmd.\"";
  driver.send_line(R"({"id":"args","cmd":"snapshot","args":)" + deep + "}");
  driver.send_line(R"({"id":)" + deep + R"(,"cmd":"snapshot"})");
  for (int i = 0; i < 2; ++i) {
    auto reply = driver.read_reply();
    ASSERT_TRUE(reply.has_value()) << "the driver is still there after line " << i + 1;
    EXPECT_EQ((*reply)["id"], nullptr);
    EXPECT_EQ(error_of(*reply), line_error);
  }
  EXPECT_TRUE(value_of(driver.call("snapshot")).is_object()) << "and answers the next line";
}

TEST(Headless, TheSystemSamplerWithoutADisplayRecordsTheAnonymousGap) {
  testing::TempRoot root;
  HeadlessProcess driver({"--root", root.path().string(), "--sampler", "x11"}, {{"DISPLAY", ""}});
  value_of(driver.call("import_brief", {{"json", testing::brief_json()}}));
  value_of(driver.call("start_observation", START_ARGS));
  EXPECT_TRUE(wait_for_file_text(root.path() / "workspace.json", "\"scope-gap\""));
}

}  // namespace
}  // namespace quellmar
