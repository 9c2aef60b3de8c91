#include "core/workspace.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "fixtures.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

constexpr const char* NEARLY_FULL =
    "The local workspace is nearly full. Stop observation and delete old sessions or briefs before continuing.";

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Data whose file form is exactly `size` bytes (at least that of one small brief).
Data data_of_size(std::size_t size) {
  Data data{{testing::valid_brief()}, {}};
  const std::size_t base = file_form_size(data);
  data.briefs[0].answers.effort = std::string(size - base, 'x');
  return data;
}

class WorkspaceFile : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path() / "nested" / "root"; }
  fs::path file() const { return root() / "workspace.json"; }
  fs::path pending() const { return root() / "workspace.pending.json"; }

  // Loads and expects the failure text; the file must be left byte for byte.
  void expect_load_fails(const std::string& error) {
    std::error_code ec;
    const bool had_file = fs::is_regular_file(file(), ec);
    const std::string before = had_file ? read_bytes(file()) : "";
    auto loaded = load_workspace(root());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), error);
    if (had_file) {
      EXPECT_EQ(read_bytes(file()), before);
    }
  }

  testing::TempDir dir;
};

TEST_F(WorkspaceFile, AMissingRootIsCreatedAndNothingIsWrittenUntilTheFirstSave) {
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_EQ(loaded->data, Data{});
  EXPECT_EQ(loaded->root, root());
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(save_workspace(*loaded));
  EXPECT_EQ(read_bytes(file()), "{\n  \"briefs\": [],\n  \"sessions\": []\n}");
  EXPECT_FALSE(fs::exists(pending()));
}

TEST_F(WorkspaceFile, SavedDataLoadsBack) {
  Workspace w{root(), Data{{testing::valid_brief()}, {testing::stopped_session("s", testing::valid_brief())}}};
  fs::create_directories(root());
  ASSERT_TRUE(save_workspace(w));
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->data, w.data);
}

TEST_F(WorkspaceFile, OpensAFileAtTheHardLimitAndRefusesOneByteMore) {
  fs::create_directories(root());
  write_bytes(file(), write_file_form(data_of_size(WORKSPACE_HARD_LIMIT)));
  EXPECT_TRUE(load_workspace(root()));
  write_bytes(file(), write_file_form(data_of_size(WORKSPACE_HARD_LIMIT + 1)));
  expect_load_fails("The local workspace is too large to open safely.");
}

TEST_F(WorkspaceFile, UnreadableFilesArePreserved) {
  fs::create_directories(root());
  const struct {
    std::string bytes;
    std::string cause;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"briefs\":[],\"sessions\":[]}", "expected value at line 1 column 1"},
      {"{\"briefs\":[],\"sessions\":[]}\n}", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) {
    write_bytes(file(), c.bytes);
    expect_load_fails("The local workspace could not be read. It has been preserved: " + c.cause);
  }
}

TEST_F(WorkspaceFile, SystemFailuresGiveTheSystemText) {
  // A folder in the place of the file.
  fs::create_directories(file());
  expect_load_fails("Is a directory (os error 21)");
  fs::remove(file());
  // A file whose size cannot be learned.
  fs::create_symlink("workspace.json", file());
  expect_load_fails("Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(file()));
  // A root that cannot be made.
  write_bytes(dir.path() / "plain", "x");
  auto loaded = load_workspace(dir.path() / "plain" / "root");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Could not create the local data folder: Not a directory (os error 20)");
}

TEST_F(WorkspaceFile, AFileWithoutRunningSessionsIsNotRewrittenAtLoad) {
  fs::create_directories(root());
  const std::string text = R"({"briefs":[],"sessions":[{"id":"s","brief":[1,"b","t","c","draft","adaptive-guide",{},[],[]],)"
                           R"("startedAt":"t0","stoppedAt":"t1","status":"stopped","allowedApps":[],"captureTitles":false,)"
                           R"("events":[],"unknown":1}],"extra":true})";
  write_bytes(file(), text);
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(read_bytes(file()), text);
}

TEST_F(WorkspaceFile, RunningSessionsAreMarkedInterruptedAndSaved) {
  Workspace w{root(), {}};
  fs::create_directories(root());
  Session paused = testing::stopped_session("paused", testing::valid_brief());
  paused.status = "paused";
  paused.stopped_at.reset();
  Session active = paused;
  active.id = "active";
  active.status = "active";
  Session stopped = testing::stopped_session("stopped", testing::valid_brief());
  Session interrupted = stopped;
  interrupted.id = "interrupted";
  interrupted.status = "interrupted";
  w.data.sessions = {paused, stopped, active, interrupted};
  ASSERT_TRUE(save_workspace(w));

  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  for (int k : {0, 2}) {
    const Session& s = loaded->data.sessions[k];
    EXPECT_EQ(s.status, "interrupted");
    ASSERT_TRUE(s.stopped_at);
    EXPECT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events.back().kind, "interrupted");
    EXPECT_FALSE(s.events.back().process);
    EXPECT_FALSE(s.events.back().title);
    EXPECT_FALSE(s.last_sample);
  }
  EXPECT_EQ(loaded->data.sessions[1], stopped);
  EXPECT_EQ(loaded->data.sessions[3], interrupted);
  EXPECT_EQ(read_bytes(file()), write_file_form(loaded->data));
}

TEST_F(WorkspaceFile, MarkingThatPassesTheHardLimitFailsTheLoadAndKeepsTheFile) {
  fs::create_directories(root());
  Session running = testing::stopped_session("s", testing::valid_brief());
  running.status = "active";
  running.stopped_at.reset();
  Data data{{testing::valid_brief()}, {running}};
  // The marking adds a time and an event, well over 50 bytes.
  data.briefs[0].answers.effort = std::string(WORKSPACE_HARD_LIMIT - 50 - file_form_size(data), 'x');
  const std::string text = write_file_form(data);
  ASSERT_EQ(text.size(), WORKSPACE_HARD_LIMIT - 50);
  write_bytes(file(), text);
  expect_load_fails(NEARLY_FULL);
}

TEST_F(WorkspaceFile, SavesUpToTheLimitAndRefusesOneByteMoreWithoutTouchingTheFiles) {
  fs::create_directories(root());
  Workspace w{root(), data_of_size(WORKSPACE_SOFT_LIMIT)};
  ASSERT_TRUE(save_workspace_soft(w));
  const std::string saved = read_bytes(file());
  EXPECT_EQ(saved.size(), WORKSPACE_SOFT_LIMIT);

  w.data = data_of_size(WORKSPACE_SOFT_LIMIT + 1);
  auto refused = save_workspace_soft(w);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NEARLY_FULL);
  EXPECT_EQ(read_bytes(file()), saved);
  EXPECT_FALSE(fs::exists(pending()));

  EXPECT_TRUE(save_workspace(w));  // the hard limit lets it through
  w.data = data_of_size(WORKSPACE_HARD_LIMIT + 1);
  EXPECT_EQ(save_workspace_checked(w, WORKSPACE_HARD_LIMIT).error(), NEARLY_FULL);
  EXPECT_TRUE(save_workspace_checked(w, WORKSPACE_HARD_LIMIT + 1));
}

TEST_F(WorkspaceFile, ALeftOverPendingFileIsIgnoredAndReplaced) {
  fs::create_directories(root());
  write_bytes(pending(), "garbage that is never read");
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(read_bytes(pending()), "garbage that is never read");
  ASSERT_TRUE(save_workspace(*loaded));
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_EQ(read_bytes(file()), write_file_form(Data{}));
}

TEST_F(WorkspaceFile, FailedSavesReportWhereTheyStopped) {
  fs::create_directories(root());
  Workspace w{root(), Data{}};
  ASSERT_TRUE(save_workspace(w));
  const std::string before = read_bytes(file());
  w.data.briefs.push_back(testing::valid_brief());

  fs::create_directory(pending());
  EXPECT_EQ(save_workspace(w).error(), "Could not save local data: Is a directory (os error 21)");
  EXPECT_EQ(read_bytes(file()), before);
  fs::remove(pending());

  fs::remove(file());
  fs::create_directories(file() / "inside");
  EXPECT_EQ(save_workspace(w).error(), "Could not commit local data: Is a directory (os error 21)");
  EXPECT_EQ(read_bytes(pending()), write_file_form(w.data));  // the complete pending file remains
}

}  // namespace
}  // namespace quellmar
