/*
 * Supplies the shared helpers for the app tests. TempRoot gives each test a unique folder and
 * removes it afterwards. open_app loads a workspace from a folder and wraps it in AppState. invoke
 * runs one command through dispatch_invoke and blocks until its single reply arrives. prepare
 * builds on invoke to import the default brief and, if asked, start an observation, returning the
 * new session id.
 */
#include "app_fixture.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quellmar::testing {

TempRoot::TempRoot() {
  static std::atomic<int> counter{0};
  // The process id plus a process-wide atomic counter keep names apart across parallel test
  // processes and across roots within one process.
  path_ = std::filesystem::path(::testing::TempDir()) /
          ("quellmar-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clearing first removes anything left under the same name by an earlier run.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempRoot::~TempRoot() {
  std::error_code ignored;
  // Owner permissions are added back first so a test that took them away does not block removal;
  // errors are ignored so the destructor cannot throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<AppState> open_app(const std::filesystem::path& root, bool qa_mode) {
  auto loaded = load_workspace(root);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
  return std::make_shared<AppState>(std::move(*loaded), qa_mode);
}

// The defaults "brief-1" and "Weekly report" match the id that prepare starts observation with.
std::string brief_json(const std::string& id, const std::string& title) {
  nlohmann::json brief = {
      {"schemaVersion", 1},
      {"id", id},
      {"title", title},
      {"createdAt", "2026-10-04T12:00:00Z"},
      {"status", "draft"},
      {"mode", "adaptive-guide"},
      {"answers", {{"task", "Combine three reports"}}},
      {"steps", {"Open the reports", "Add the totals"}},
      {"openQuestions", nlohmann::json::array()},
  };
  return brief.dump();
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

Reply invoke(AppState& app, ai::AiState& ai, const std::string& name, const nlohmann::json& args) {
  // The promise is shared with the reply callback because a task may answer from another thread
  // after dispatch_invoke returns.
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answered = promise->get_future();
  auto calls = std::make_shared<std::atomic<int>>(0);
  CommandCall call{name, args, [promise, calls](bool ok, std::string text) {
                     // Only the first answer sets the promise; any later answer is recorded as a
                     // test failure instead of setting it a second time.
                     if (calls->fetch_add(1) == 0) {
                       promise->set_value({ok, std::move(text)});
                     } else {
                       ADD_FAILURE() << "a call was answered twice";
                     }
                   }};
  Reply reply;
  reply.handled = dispatch_invoke(app, ai, call);
  if (!reply.handled) {
    // A call that was not handled must still hold its reply callback, meaning dispatch did not
    // take or consume it.
    EXPECT_TRUE(static_cast<bool>(call.reply)) << "an unhandled call must be left untouched";
    return reply;
  }
  // A handled call that gives no answer within 10 seconds fails the test instead of hanging it.
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << name << " was never answered";
    return reply;
  }
  auto [ok, text] = answered.get();
  reply.ok = ok;
  reply.text = std::move(text);
  return reply;
}

std::string prepare(AppState& app, ai::AiState& ai, bool start) {
  Reply imported = invoke(app, ai, "import_brief", {{"json", brief_json()}});
  EXPECT_TRUE(imported.ok) << imported.text;
  if (!start) {
    return "";
  }
  // Observation is started with consent, titles on and two allowed apps, against the brief id that
  // brief_json uses by default.
  Reply started = invoke(app, ai, "start_observation",
                         {{"briefId", "brief-1"},
                          {"allowedApps", {"quellmar.exe", "excel.exe"}},
                          {"captureTitles", true},
                          {"consent", true}});
  EXPECT_TRUE(started.ok) << started.text;
  // The started reply's value is the session id as a JSON string; a failed start yields "".
  return started.ok ? started.value().get<std::string>() : "";
}

}  // namespace quellmar::testing
