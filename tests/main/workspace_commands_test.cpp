// The workspace commands through the dispatcher, on real files.
#include <fstream>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/json_writer.h"
#include "core/sessions.h"

namespace quellmar {
namespace {

using testing::invoke;
namespace fs = std::filesystem;

// data goes through the snapshot command, so it sees what the page sees; stopped_session hands
// back the id of a session that was started and then stopped, which export and delete need because
// they refuse a running session.
class WorkspaceCommands : public ::testing::Test {
 protected:
  testing::TempRoot root;
  std::shared_ptr<AppState> app = testing::open_app(root.path());
  ai::AiState ai;

  [[nodiscard]] fs::path file() const { return root.path() / "workspace.json"; }
  [[nodiscard]] nlohmann::json data() { return invoke(*app, ai, "snapshot").value()["data"]; }
  testing::Reply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    return invoke(*app, ai, name, args);
  }
  std::string stopped_session() {
    std::string id = testing::prepare(*app, ai, true);
    EXPECT_TRUE(call("stop_observation").ok);
    return id;
  }
};

TEST_F(WorkspaceCommands, SnapshotReportsDataRootObserverErrorAndModeInThatOrder) {
  auto reply = call("snapshot");
  ASSERT_TRUE(reply.ok);
  // Exact text, so key order is checked too; the root is JSON-escaped with dump so that
  // backslashes in a Windows path match.
  const std::string expected = "{\"data\":{\"briefs\":[],\"sessions\":[]},\"storagePath\":" +
                               nlohmann::json(root.path().string()).dump() + ",\"observerError\":null,\"qaMode\":false}";
  EXPECT_EQ(reply.text, expected);
}

TEST(WorkspaceRootText, BytesThatAreNoTextBecomeTheReplacementCharacter) {
  testing::TempRoot parent;
  // The folder name ends in a byte that is not valid UTF-8 on its own; storagePath must end with
  // the replacement character instead.
  auto app = testing::open_app(parent.path() / "data\xff");
  ai::AiState ai;
  const std::string path = invoke(*app, ai, "snapshot").value()["storagePath"];
  EXPECT_TRUE(path.ends_with("data\xEF\xBF\xBD")) << path;
}

TEST_F(WorkspaceCommands, ImportReturnsTheStoredBriefAndSavesIt) {
  auto reply = call("import_brief", {{"json", testing::brief_json()}});
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.value()["id"], "brief-1");
  // A freshly imported brief carries an empty clarifications object.
  EXPECT_EQ(reply.value()["clarifications"], nlohmann::json::object());
  EXPECT_EQ(data()["briefs"].size(), 1u);
  // Searches the raw file, so the brief was saved to disk and not only held in memory.
  EXPECT_NE(testing::read_file(file()).find("\"brief-1\""), std::string::npos);
}

TEST_F(WorkspaceCommands, ACoreRefusalIsReturnedUnchangedAndChangesNothing) {
  auto reply = call("import_brief", {{"json", "[]"}});
  EXPECT_EQ(reply.error(), "Could not read this JSON brief. Export it from the Quellmar interview.");
  // A refusal comes before any save, so no workspace file is created at all.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(WorkspaceCommands, AnOperationThatFailsAfterItsChangeLeavesMemoryAsBefore) {
  stopped_session();
  {
    auto workspace = app->workspace.lock();
    (*workspace)->data.sessions.front().brief.answers.task.assign(17'999'000, 'x');
  }
  auto before = data();
  EXPECT_EQ(call("start_observation",
                 {{"briefId", "brief-1"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}, {"consent", true}})
                .error(),
            "The local workspace is nearly full. Delete old sessions before starting another.");
  EXPECT_EQ(call("import_brief", {{"json", testing::brief_json("brief-2")}}).error(),
            "The local workspace is nearly full. Delete old sessions or briefs before importing another.");
  // Both refusals left memory exactly as before, with no new session and no second brief.
  EXPECT_EQ(data(), before);
}

TEST_F(WorkspaceCommands, ASaveThatFailsAfterTheChangeRollsMemoryBackAndLeavesTheFile) {
  testing::prepare(*app, ai, false);
  const std::string before = testing::read_file(file());
  // A directory at the pending name makes the save fail after the import has changed memory.
  fs::create_directory(root.path() / "workspace.pending.json");
  auto reply = call("import_brief", {{"json", testing::brief_json("brief-2")}});
  EXPECT_TRUE(reply.error().starts_with("Could not save local data: ")) << reply.text;
  // Only the prepared brief remains, and the file keeps its earlier bytes.
  EXPECT_EQ(data()["briefs"].size(), 1u);
  EXPECT_EQ(testing::read_file(file()), before);
}

TEST_F(WorkspaceCommands, ARolledBackCallKeepsTheLastRecordedSample) {
  testing::prepare(*app, ai, true);
  {
    auto workspace = app->workspace.lock();
    // The sample is set directly under the lock; the block releases the lock before the command
    // runs.
    find_running_session_mut(**workspace)->last_sample = LastSample{"excel.exe", "Book1"};
  }
  fs::create_directory(root.path() / "workspace.pending.json");
  EXPECT_FALSE(call("pause_observation").ok);
  auto workspace = app->workspace.lock();
  const Session* running = find_running_session(**workspace);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->status, "active");
  // The rollback restores the whole session, including last_sample, not just its status.
  EXPECT_EQ(running->last_sample, (LastSample{"excel.exe", "Book1"}));
}

TEST_F(WorkspaceCommands, StartClearsTheObserverErrorAndAFailedStartLeavesIt) {
  testing::prepare(*app, ai, false);
  **app->observer_error.lock() = "Observation paused because saving failed: x";
  auto refused = call("start_observation",
                      {{"briefId", "missing"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}, {"consent", true}});
  // A start refused for a missing brief leaves the observer error in place.
  EXPECT_EQ(refused.error(), "Import and select a workflow brief first.");
  EXPECT_EQ(call("snapshot").value()["observerError"], "Observation paused because saving failed: x");

  auto started = call("start_observation",
                      {{"briefId", "brief-1"}, {"allowedApps", {" EXCEL.EXE"}}, {"captureTitles", false}, {"consent", true}});
  ASSERT_TRUE(started.ok) << started.text;
  // The reply is the new session's id: 36 characters, the length of a hyphenated UUID in text
  // form.
  EXPECT_EQ(started.value().get<std::string>().size(), 36u);
  auto snapshot = call("snapshot").value();
  EXPECT_TRUE(snapshot["observerError"].is_null());
  EXPECT_EQ(snapshot["data"]["sessions"][0]["allowedApps"], nlohmann::json({"excel.exe"}));
  // The started session is already active, so resume refuses.
  EXPECT_TRUE(call("resume_observation").error() == "This session is already running.");
}

TEST_F(WorkspaceCommands, PauseResumeAndStopAnswerNullAndAppendTheirEvents) {
  testing::prepare(*app, ai, true);
  // Order matters: each command is valid only after the one before it, and each answers with the
  // JSON text null.
  for (const char* command : {"pause_observation", "resume_observation", "stop_observation"}) {
    auto reply = call(command);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.text;
    EXPECT_EQ(reply.text, "null");
  }
  auto session = data()["sessions"][0];
  EXPECT_EQ(session["status"], "stopped");
  std::vector<std::string> kinds;
  for (const auto& event : session["events"]) {
    kinds.push_back(event["kind"]);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "paused", "resumed", "stopped"}));
  // Once stopped, no session is running, so a second stop is refused.
  EXPECT_EQ(call("stop_observation").error(), "No session is running.");
}

TEST_F(WorkspaceCommands, SaveExportWritesTheExportDocumentAndDeleteSessionRemovesIt) {
  const std::string id = stopped_session();
  auto exported = call("export_session", {{"id", id}});
  ASSERT_TRUE(exported.ok) << exported.text;
  auto saved = call("save_export", {{"id", id}});
  ASSERT_TRUE(saved.ok) << saved.text;
  const fs::path path = saved.value().get<std::string>();
  // The export file is exports/quellmar-session-<id>.json under the data root.
  EXPECT_EQ(path, root.path() / "exports" / ("quellmar-session-" + id + ".json"));
  auto written = nlohmann::json::parse(testing::read_file(path));
  auto document = nlohmann::json::parse(exported.value().get<std::string>());
  // exportedAt is stamped on each call, so it is dropped before the two documents are compared.
  written.erase("exportedAt");
  document.erase("exportedAt");
  EXPECT_EQ(written, document);
  // A second save returns the same path and replaces that file.
  EXPECT_EQ(call("save_export", {{"id", id}}).text, saved.text) << "a second save replaces the same file";

  EXPECT_TRUE(call("delete_session", {{"id", id}}).ok);
  // Deleting the session removes its export file as well.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(data()["sessions"].empty());
}

TEST_F(WorkspaceCommands, SessionIdsAreCheckedAsUuidsButLookedUpAsReceived) {
  const std::string id = stopped_session();
  std::string upper = id;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string digits;
  for (char c : id) {
    if (c != '-') {
      digits += c;
    }
  }
  // Each of these forms passes the UUID check, yet none equals the stored text, so none finds the
  // session.
  for (const std::string& form : {upper, "{" + id + "}", "urn:uuid:" + id, digits}) {
    EXPECT_EQ(call("delete_session", {{"id", form}}).error(), "Session not found.") << form;
  }
  // These forms fail the check itself: not a UUID, a trailing space, an unclosed brace, and a
  // braced urn.
  for (const std::string& form : {std::string("not-a-uuid"), id + " ", "{" + id, "urn:uuid:{" + id + "}"}) {
    EXPECT_EQ(call("delete_session", {{"id", form}}).error(), "Invalid session ID.") << form;
  }
  // After all eight attempts the session is still there.
  EXPECT_EQ(data()["sessions"].size(), 1u);
}

TEST_F(WorkspaceCommands, ASessionWhoseIdIsNoUuidExportsButIsNeitherSavedNorDeleted) {
  stopped_session();
  {
    auto workspace = app->workspace.lock();
    (*workspace)->data.sessions.front().id = "legacy-id";
  }
  // Export works from memory and accepts this id; save and delete, which build the export's path
  // from the id, refuse it.
  EXPECT_TRUE(call("export_session", {{"id", "legacy-id"}}).ok);
  EXPECT_EQ(call("save_export", {{"id", "legacy-id"}}).error(), "Invalid session ID.");
  EXPECT_EQ(call("delete_session", {{"id", "legacy-id"}}).error(), "Invalid session ID.");
  // No exports folder is created by the refused save.
  EXPECT_FALSE(fs::exists(root.path() / "exports"));
}

TEST_F(WorkspaceCommands, ExportsOfARunningOrUnknownSessionAreRefusedBeforeTheIdCheck) {
  const std::string id = testing::prepare(*app, ai, true);
  // A running session is refused before the id check; "nope" is no UUID, yet it gets "Session not
  // found", so the lookup comes first.
  EXPECT_EQ(call("save_export", {{"id", id}}).error(), "Stop this session before exporting it.");
  EXPECT_EQ(call("export_session", {{"id", id}}).error(), "Stop this session before exporting it.");
  EXPECT_EQ(call("save_export", {{"id", "nope"}}).error(), "Session not found.");
  EXPECT_FALSE(fs::exists(root.path() / "exports"));
  EXPECT_EQ(call("delete_session", {{"id", id}}).error(), "Stop this session before deleting it.");
}

TEST_F(WorkspaceCommands, SaveExportNeverWritesThroughALinkAtItsPendingName) {
  const std::string id = stopped_session();
  const fs::path exports = root.path() / "exports";
  fs::create_directories(exports);
  const fs::path other = root.path() / "someone-elses.txt";
  std::ofstream(other) << "keep me";
  std::error_code made;
  const fs::path pending = exports / ("quellmar-session-" + id + ".pending.json");
  // A link at the pending name points outside the exports folder; the error_code form lets a
  // system without links skip the test instead of throwing.
  fs::create_symlink(other, pending, made);
  if (made || !fs::is_symlink(pending)) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  auto saved = call("save_export", {{"id", id}});
  ASSERT_TRUE(saved.ok) << saved.text;
  // The link's target keeps its text, the saved export is a regular file, and symlink_status shows
  // nothing left at the pending name, link included.
  EXPECT_EQ(testing::read_file(other), "keep me");
  EXPECT_FALSE(fs::is_symlink(saved.value().get<std::string>()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pending)));
}

// workspace.json is a link to A when the app opens and is then pointed at B; the next save notices
// that the link leads elsewhere and refuses.
TEST(LinkedWorkspace, ACommandAfterTheLinkWasPointedElsewhereChangesNoFileAndNothingInMemory) {
  testing::TempRoot root;
  const fs::path a = root.path() / "synced" / "A.json";
  const fs::path b = root.path() / "synced" / "B.json";
  fs::create_directories(a.parent_path());
  std::ofstream(a) << "{\"briefs\":[],\"sessions\":[]}";
  std::ofstream(b) << "my notes, not a workspace";
  const fs::path link = root.path() / "workspace" / "workspace.json";
  fs::create_directories(link.parent_path());
  std::error_code made;
  fs::create_symlink(a, link, made);
  if (made || !fs::is_symlink(link)) GTEST_SKIP() << "this system makes no symbolic links";
  auto app = testing::open_app(link.parent_path());
  ai::AiState ai;
  fs::remove(link);
  fs::create_symlink(b, link);

  auto reply = invoke(*app, ai, "import_brief", {{"json", testing::brief_json()}});
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error().starts_with("Could not save local data: \"" + link.string() + "\" now leads to \"" +
                                        b.string() + "\", not to \"" + a.string() + "\""))
      << reply.text;
  // The refused import leaves nothing in memory, and neither file behind the link is touched.
  EXPECT_EQ(invoke(*app, ai, "snapshot").value()["data"]["briefs"], nlohmann::json::array());
  EXPECT_EQ(testing::read_file(a), "{\"briefs\":[],\"sessions\":[]}");
  EXPECT_EQ(testing::read_file(b), "my notes, not a workspace");
  // A fresh start opens what the link names now, and meets its fault.
  auto again = load_workspace(link.parent_path());
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("The local workspace could not be read. It has been preserved: ")) << again.error();
}

TEST_F(WorkspaceCommands, SaveExportReportsFileSystemFailures) {
  const std::string id = stopped_session();
  // A plain file named exports stands where the folder belongs, so the folder cannot be made; the
  // error carries the system's text with its os error number in parentheses.
  std::ofstream(root.path() / "exports") << "a file where the folder belongs";
  auto no_folder = call("save_export", {{"id", id}});
  EXPECT_FALSE(no_folder.ok);
  EXPECT_TRUE(no_folder.error().ends_with(")")) << no_folder.text;
  EXPECT_NE(no_folder.error().find(" (os error "), std::string::npos) << "the system's text alone";

  fs::remove(root.path() / "exports");
  // A directory at the export file's own name makes the write fail.
  fs::create_directories(root.path() / "exports" / ("quellmar-session-" + id + ".json") / "inside");
  auto no_file = call("save_export", {{"id", id}});
  EXPECT_TRUE(no_file.error().starts_with("Could not write the local export: ")) << no_file.text;
}

TEST_F(WorkspaceCommands, DeleteSessionKeepsTheDeletionWhenTheExportCannotBeRemoved) {
  const std::string id = stopped_session();
  // The same blocker stops removal of the export, but the session deletion is kept and saved, and
  // the reply reports only the export's failure.
  fs::create_directories(root.path() / "exports" / ("quellmar-session-" + id + ".json") / "inside");
  auto reply = call("delete_session", {{"id", id}});
  EXPECT_TRUE(reply.error().starts_with("Session deleted, but its local export could not be removed: "))
      << reply.text;
  EXPECT_TRUE(data()["sessions"].empty());
  // The id no longer appears anywhere in the file's text.
  EXPECT_EQ(testing::read_file(file()).find(id), std::string::npos) << "the deletion is saved";
}

TEST_F(WorkspaceCommands, DeleteBriefRemovesItUnlessTheRunningSessionUsesIt) {
  testing::prepare(*app, ai, true);
  // A brief used by the running session cannot be removed, while removing an unknown id succeeds
  // and changes nothing.
  EXPECT_EQ(call("delete_brief", {{"id", "brief-1"}}).error(), "Stop the session before removing its brief.");
  EXPECT_TRUE(call("delete_brief", {{"id", "unknown"}}).ok);
  EXPECT_TRUE(call("stop_observation").ok);
  EXPECT_TRUE(call("delete_brief", {{"id", "brief-1"}}).ok);
  EXPECT_TRUE(data()["briefs"].empty());
  // The session keeps its own copy of the brief after the brief is deleted.
  EXPECT_EQ(data()["sessions"][0]["brief"]["id"], "brief-1") << "the session keeps its copy";
}

TEST_F(WorkspaceCommands, APoisonedWorkspaceLockMakesEveryWorkspaceCommandBusy) {
  const std::string id = stopped_session();
  testing::poison(app->workspace);
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"snapshot", nlohmann::json::object()},
      {"import_brief", {{"json", testing::brief_json("b2")}}},
      {"start_observation", {{"briefId", "brief-1"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}, {"consent", true}}},
      {"pause_observation", nlohmann::json::object()},
      {"resume_observation", nlohmann::json::object()},
      {"stop_observation", nlohmann::json::object()},
      {"delete_session", {{"id", id}}},
      {"delete_brief", {{"id", "brief-1"}}},
      {"export_session", {{"id", id}}},
      {"save_export", {{"id", id}}},
      {"finish_qa", nlohmann::json::object()},
  };
  for (const auto& [name, args] : calls) {
    // finish_qa refuses for lack of QA mode before it meets the poisoned lock; every other command
    // answers busy.
    const std::string expected = std::string(name) == "finish_qa" ? "Synthetic QA mode is required." : "Workspace is busy.";
    EXPECT_EQ(call(name, args).error(), expected) << name;
  }
  // ai_cancel still succeeds while the lock is poisoned.
  EXPECT_TRUE(call("ai_cancel").ok) << "the interviewer's commands take no lock of the state";
}

TEST_F(WorkspaceCommands, APoisonedStatusLockBlocksOnlySnapshotAndTheEndOfStart) {
  testing::prepare(*app, ai, false);
  // Only the status lock is poisoned: snapshot, which reads the observer error, fails with it.
  testing::poison(app->observer_error);
  EXPECT_EQ(call("snapshot").error(), "Status is busy.");
  auto started = call("start_observation",
                      {{"briefId", "brief-1"}, {"allowedApps", {"a.exe"}}, {"captureTitles", false}, {"consent", true}});
  // Start saves its session first and then fails when it reaches the status lock, so the file
  // already holds an active session.
  EXPECT_EQ(started.error(), "Status is busy.");
  EXPECT_NE(testing::read_file(file()).find("\"active\""), std::string::npos) << "the session is started and saved";
  // Pause does not need the status lock and succeeds.
  EXPECT_TRUE(call("pause_observation").ok);
}

}  // namespace
}  // namespace quellmar
