// The files that saves and exports leave on Linux: flushed before they are moved into place, each
// new folder flushed into its parent, and who may read them. The flushes are seen in the system
// calls (os_call_trace_linux.h).
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/workspace.h"
#include "main/check_mode.h"
#include "main/observation_loop.h"
#include "os_call_trace_linux.h"
#include "usual_umask_linux.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;
using testing::OsCall;
using testing::OsCallTrace;

// The place of the first `call` after `after` in the record, or -1.
long found_after(const std::vector<OsCall>& calls, const OsCall& call, long after) {
  for (long i = after + 1; i < static_cast<long>(calls.size()); ++i) {
    if (calls[static_cast<std::size_t>(i)] == call) return i;
  }
  return -1;
}

// Each folder in `made` was created, and its parent flushed after that.
void expect_made_and_flushed_into_parent(const std::vector<OsCall>& calls, const std::vector<fs::path>& made) {
  for (const fs::path& folder : made) {
    const long created = found_after(calls, OsCall{"mkdir", folder, {}}, -1);
    ASSERT_GE(created, 0) << folder << " was not made";
    EXPECT_GE(found_after(calls, OsCall{"fsync", folder.parent_path(), {}}, created), 0)
        << folder << " was not flushed into its parent";
  }
}

// The file was written to `pending`, flushed, and only then moved onto `file`, whose folder was
// flushed after the move.
void expect_flushed_then_moved(const std::vector<OsCall>& calls, const fs::path& pending, const fs::path& file) {
  const long moved = found_after(calls, OsCall{"rename", pending, file}, -1);
  ASSERT_GE(moved, 0) << pending << " was not moved onto " << file;
  const long flushed = found_after(calls, OsCall{"fsync", pending, {}}, -1);
  EXPECT_GE(flushed, 0) << pending << " was not flushed";
  EXPECT_LT(flushed, moved) << pending << " was flushed after its move";
  EXPECT_GE(found_after(calls, OsCall{"fsync", file.parent_path(), {}}, moved), 0)
      << file.parent_path() << " was not flushed after the move";
}

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

class SavedFiles : public ::testing::Test {
 protected:
  testing::UsualUmask usual_umask;
  testing::TempRoot temp;
  const fs::path local = fs::canonical(temp.path());
  const fs::path root = local / "Quellmar" / "workspace";
  ai::AiState ai;
};

TEST_F(SavedFiles, AFirstStartAndSaveFlushTheFoldersTheyMakeAndTheFileBeforeItsMove) {
  OsCallTrace trace(local);
  auto app = testing::open_app(root);
  ASSERT_TRUE(testing::invoke(*app, ai, "import_brief", {{"json", testing::brief_json()}}).ok);
  const std::vector<OsCall> calls = trace.calls();
  expect_made_and_flushed_into_parent(calls, {local / "Quellmar", root});
  expect_flushed_then_moved(calls, root / "workspace.pending.json", root / "workspace.json");
}

TEST_F(SavedFiles, AnExportIsFlushedBeforeItsMoveAndItsNewFolderIntoTheWorkspaceFolder) {
  auto app = testing::open_app(root);
  const std::string id = testing::prepare(*app, ai, true);
  ASSERT_TRUE(testing::invoke(*app, ai, "stop_observation").ok);
  const fs::path file = root / "exports" / ("quellmar-session-" + id + ".json");
  for (const char* round : {"the first export", "an export replaced"}) {
    SCOPED_TRACE(round);
    OsCallTrace trace(local);
    auto saved = testing::invoke(*app, ai, "save_export", {{"id", id}});
    ASSERT_TRUE(saved.ok) << saved.text;
    const std::vector<OsCall> calls = trace.calls();
    if (std::string(round) == "the first export") expect_made_and_flushed_into_parent(calls, {root / "exports"});
    expect_flushed_then_moved(calls, root / "exports" / ("quellmar-session-" + id + ".pending.json"), file);
  }
}

TEST_F(SavedFiles, NewFilesAreTheirUsersAloneAndReplacedOnesKeepWhoMayReadThem) {
  auto app = testing::open_app(root);
  const std::string id = testing::prepare(*app, ai, true);
  ASSERT_TRUE(testing::invoke(*app, ai, "stop_observation").ok);
  const fs::path workspace = root / "workspace.json";
  const fs::path exported = root / "exports" / ("quellmar-session-" + id + ".json");
  // A link at the export's name is replaced, and what it points to passes nothing on.
  fs::create_directories(exported.parent_path());
  std::ofstream(local / "everyones.txt") << "readable by all";
  fs::permissions(local / "everyones.txt", static_cast<fs::perms>(0644));
  fs::create_symlink(local / "everyones.txt", exported);
  ASSERT_TRUE(testing::invoke(*app, ai, "save_export", {{"id", id}}).ok);
  EXPECT_EQ(mode_of(workspace), 0600u) << "the first workspace";
  EXPECT_FALSE(fs::is_symlink(exported));
  EXPECT_EQ(mode_of(exported), 0600u) << "a new export";
  EXPECT_EQ(testing::read_file(local / "everyones.txt"), "readable by all");

  for (const mode_t mode : {0640u, 0604u, 0400u}) {
    SCOPED_TRACE(mode);
    fs::permissions(workspace, static_cast<fs::perms>(mode));
    fs::permissions(exported, static_cast<fs::perms>(mode));
    ASSERT_TRUE(testing::invoke(*app, ai, "import_brief", {{"json", testing::brief_json("brief-" + std::to_string(mode))}}).ok);
    ASSERT_TRUE(testing::invoke(*app, ai, "save_export", {{"id", id}}).ok);
    EXPECT_EQ(mode_of(workspace), mode);
    EXPECT_EQ(mode_of(exported), mode);
  }
}

}  // namespace
}  // namespace quellmar

namespace quellmar {
namespace {

// The temporary folder is everyone's: what another account put there is never written through,
// handed on or removed, and the result that replaces a planted one is the saving account's alone.
TEST_F(SavedFiles, TheCheckResultReplacesAPlantedFileAsItsSaversAloneAndTouchesNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another account's file needs root";
  auto app = testing::open_app(root, true);
  testing::prepare(*app, ai, true);
  ASSERT_EQ(run_observation_cycle(*app, empty_sample_source()), CycleOutcome::recorded);
  for (const char* command : {"pause_observation", "resume_observation", "stop_observation", "finish_qa"}) {
    ASSERT_TRUE(testing::invoke(*app, ai, command).ok) << command;
  }
  testing::TempRoot temp;
  const auto result = [&] { return temp.path() / "quellmar-qa-result.json"; };
  fs::permissions(temp.path(), static_cast<fs::perms>(01777));
  constexpr uid_t SOMEONE = 64302;
  const fs::path aimed_at = temp.path() / "someone-elses.txt";
  std::ofstream(aimed_at) << "kept";
  std::ofstream(result()) << "planted";
  std::ofstream(temp.path() / "quellmar-qa-result.pending.json") << "planted too";
  fs::create_symlink(aimed_at, temp.path() / "quellmar-qa-result.json.pending");
  for (const char* name : {"someone-elses.txt", "quellmar-qa-result.json", "quellmar-qa-result.pending.json"}) {
    ASSERT_EQ(::chown((temp.path() / name).c_str(), SOMEONE, SOMEONE), 0);
    ASSERT_EQ(::chmod((temp.path() / name).c_str(), 0666), 0);
  }
  ASSERT_EQ(::lchown((temp.path() / "quellmar-qa-result.json.pending").c_str(), SOMEONE, SOMEONE), 0);

  write_qa_result(*app, temp.path());
  EXPECT_NE(testing::read_file(result()).find("\"passed\":true"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(result().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testing::read_file(aimed_at), "kept");
  EXPECT_EQ(testing::read_file(temp.path() / "quellmar-qa-result.pending.json"), "planted too");
  EXPECT_TRUE(fs::is_symlink(temp.path() / "quellmar-qa-result.json.pending"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"someone-elses.txt", "quellmar-qa-result.json",
                                          "quellmar-qa-result.pending.json", "quellmar-qa-result.json.pending"}));
}

// Run as an ordinary account, whom the sticky bit stops: a result that cannot be written is told on
// standard error, naming the file and the system's text, and whatever stood there is left alone.
TEST_F(SavedFiles, ACheckResultThatCannotBeWrittenIsToldOnStandardError) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on an ordinary account needs root";
  auto app = testing::open_app(root, true);
  constexpr uid_t NOBODY = 65534;
  constexpr uid_t SOMEONE = 64302;
  struct Case {
    const char* name;
    std::optional<uid_t> earlier_result_of;  // none: no result there yet
    rlim_t file_size_limit;                  // RLIM_INFINITY: the disk has room
    std::string error;                       // empty: written
  };
  const Case cases[] = {
      {"another account's result in the sticky folder", SOMEONE, RLIM_INFINITY, "Operation not permitted (os error 1)"},
      {"the folder full, the last run's result there", NOBODY, 16, "File too large (os error 27)"},
      {"written", std::nullopt, RLIM_INFINITY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRoot temp;
    fs::permissions(temp.path(), static_cast<fs::perms>(01777));
    const fs::path result = temp.path() / "quellmar-qa-result.json";
    // A pipe, which no file-size limit stops.
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    if (c.earlier_result_of) {
      std::ofstream(result) << "{\"passed\":true}";
      ASSERT_EQ(::chown(result.c_str(), *c.earlier_result_of, *c.earlier_result_of), 0);
      ASSERT_EQ(::chmod(result.c_str(), 0644), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit limit{c.file_size_limit, c.file_size_limit};
      const bool ready = ::dup2(told[1], STDERR_FILENO) == STDERR_FILENO && ::setgroups(0, nullptr) == 0 &&
                         ::setresgid(NOBODY, NOBODY, NOBODY) == 0 && ::setresuid(NOBODY, NOBODY, NOBODY) == 0 &&
                         std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      if (ready) write_qa_result(*app, temp.path());
      ::_exit(ready ? 0 : 1);
    }
    ::close(told[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
    ::close(told[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become an ordinary account";
    struct stat st {};
    ASSERT_EQ(::lstat(result.c_str(), &st), 0);
    if (c.error.empty()) {
      EXPECT_EQ(line, "");
      EXPECT_EQ(st.st_uid, NOBODY);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_NE(testing::read_file(result).find("\"qaMode\":true"), std::string::npos);
    } else {
      EXPECT_EQ(line, "Could not write the check result \"" + result.string() + "\": " + c.error + "\n");
      EXPECT_EQ(st.st_uid, *c.earlier_result_of);
      EXPECT_EQ(testing::read_file(result), "{\"passed\":true}");
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"quellmar-qa-result.json"}) << "no new file is left behind";
  }
}

TEST_F(SavedFiles, DeletingASessionRemovesWhatAnExportCutShortBeforeItsMoveLeft) {
  auto app = testing::open_app(root);
  const std::string id = testing::prepare(*app, ai, true);
  ASSERT_TRUE(testing::invoke(*app, ai, "stop_observation").ok);
  const fs::path exports = root / "exports";
  // The export runs in a child that ends where a kill or a power loss would stop it: written and
  // flushed, not yet moved into place.
  const pid_t child = ::fork();
  if (child == 0) {
    testing::end_process_at_next_rename();
    (void)testing::invoke(*app, ai, "save_export", {{"id", id}});
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export did not reach its move";
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(exports)) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(testing::read_file(left[0]).find(id), std::string::npos) << "it holds the session";
  // What an earlier version's export left when it was cut short.
  const fs::path earlier = exports / ("quellmar-session-" + id + ".json.pending");
  std::ofstream(earlier) << testing::read_file(left[0]);
  left.push_back(earlier);

  auto deleted = testing::invoke(*app, ai, "delete_session", {{"id", id}});
  ASSERT_TRUE(deleted.ok) << deleted.text;
  for (const auto& file : left) EXPECT_FALSE(fs::exists(file)) << file << " stayed";
}

}  // namespace
}  // namespace quellmar
