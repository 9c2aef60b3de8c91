// The workspace file's failures with the texts that Linux gives.
#include "core/workspace.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/os.h"

#include "access_list_linux.h"
#include "usual_umask_linux.h"
#include "workspace_fixture.h"

namespace quellmar {
namespace {

using namespace quellmar::testing;

// The names in a folder.
std::set<std::string> entries(const fs::path& folder) {
  // Only file names are kept, not whole paths, so folder contents compare as sets wherever the
  // temporary folder lies.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each folder empty, made where it is missing.
void start_empty(std::initializer_list<fs::path> folders) {
  for (const fs::path& folder : folders) {
    // Removing first means a case never sees what the one before left. create_directories also
    // makes any missing parents.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

// Makes `target` a workspace of one brief, workspace.json in `root` a link to it, and loads that.
Workspace load_through_link(const fs::path& root, const fs::path& target) {
  fs::create_directories(root);
  fs::create_directories(target.parent_path());
  // The target already holds a valid file form before the link exists, so the load reads a
  // workspace through the link instead of starting a new one.
  write_bytes(target, write_file_form(Data{{testing::valid_brief("brief-1")}, {}}));
  fs::create_symlink(target, root / "workspace.json");
  auto loaded = load_workspace(root);
  EXPECT_TRUE(loaded) << loaded.error();
  // On failure the test is already marked failed. An empty Workspace lets the caller go on without
  // dereferencing an empty result.
  return loaded ? std::move(*loaded) : Workspace{};
}

// A write that the system ends part-way, as on a full disk: the file-size limit stops it after
// a few bytes, with the signal it would send ignored so the write fails instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The old limits are kept whole and only the soft limit is lowered, so the destructor can
    // restore both values exactly.
    getrlimit(RLIMIT_FSIZE, &saved_);
    // If SIGXFSZ were not ignored, a write past the limit would end the test process. Ignored, the
    // write fails with EFBIG instead, which the tests see as "File too large (os error 27)".
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // Both changes are undone, so later saves in the same process write without a limit.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // Not copyable: a copy's destructor would restore the limit and handler a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};


TEST_F(WorkspaceFile, SystemFailuresGiveTheSystemText) {
  // A folder in the place of the file.
  fs::create_directories(file());
  // A folder at the file's name makes the read fail with EISDIR, and the text is passed on with
  // its errno number.
  expect_load_fails("Is a directory (os error 21)");
  fs::remove(file());
  // A file whose size cannot be learned.
  fs::create_symlink("workspace.json", file());
  expect_load_fails("Too many levels of symbolic links (os error 40)");
  // The failing load must leave the looping link in place, not replace it with a new file.
  EXPECT_TRUE(fs::is_symlink(file()));
  // A root that cannot be made.
  write_bytes(dir.path() / "plain", "x");
  auto loaded = load_workspace(dir.path() / "plain" / "root");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Could not create the local data folder: Not a directory (os error 20)");
}

TEST_F(WorkspaceFile, AnEntryThatIsNoReadableFileFailsTheLoadAndIsLeftAsItWas) {
  fs::create_directories(root());
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error;
  };
  // Each entry is reached by the name workspace.json. A link to a missing file must fail rather
  // than start empty. A FIFO or a device, reached directly or through a link, gives EOPNOTSUPP as
  // a returned error instead of a read.
  const Case cases[] = {
      // The target may come back (a drive mounted again): the load must not start empty over it.
      {"link to a missing file", [&] { fs::create_symlink(root() / "on-a-drive-not-there.json", file()); },
       "No such file or directory (os error 2)"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }, "Operation not supported (os error 95)"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); }, "Operation not supported (os error 95)"},
      {"link to a FIFO", [&] {
         ASSERT_EQ(mkfifo((root() / "fifo").c_str(), 0600), 0);
         fs::create_symlink(root() / "fifo", file());
       }, "Operation not supported (os error 95)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // symlink_status looks at the entry itself, so a link is compared as a link and not as what it
    // leads to.
    const fs::file_status before = fs::symlink_status(file());
    expect_load_fails(c.error);
    EXPECT_EQ(fs::symlink_status(file()).type(), before.type()) << "the entry is left as it was";
    // A failed load must not leave a pending file behind.
    EXPECT_FALSE(fs::exists(pending()));
    fs::remove(file());
    // The non-error_code form of fs::remove returns false for a missing path without throwing, so
    // this cleanup suits every case, including those with no fifo.
    fs::remove(root() / "fifo");
  }
}

TEST_F(WorkspaceFile, ALinkToAWorkspaceFileIsLoadedThroughIt) {
  fs::create_directories(root());
  write_bytes(root() / "real.json", write_file_form(Data{{testing::valid_brief()}, {}}));
  // An absolute link to a valid file in the same folder loads as if it were the file.
  fs::create_symlink(root() / "real.json", file());
  auto loaded = load_workspace(root());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->data.briefs.size(), 1u);
}

// A workspace.json linked in from a synced or backed-up folder, in the shapes people make.
TEST_F(WorkspaceFile, ALinkedWorkspaceFileIsSavedThroughItsFinalTargetAndStaysALink) {
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, fs::path>> links;  // (where, text), the first at workspace.json
    fs::path target;
  };
  const fs::path synced = dir.path() / "synced";
  // Relative link texts resolve from the link's own folder. From root(), which is dir/nested/root,
  // "../../synced" reaches dir/synced. From dir/hop, the second link's "../synced" reaches the
  // same folder.
  const Case cases[] = {
      {"absolute link into another folder", {{"workspace.json", synced / "quellmar.json"}}, synced / "quellmar.json"},
      {"relative link", {{"workspace.json", "../../synced/quellmar.json"}}, synced / "quellmar.json"},
      {"link to a link whose text is relative",
       {{"workspace.json", dir.path() / "hop" / "link.json"}, {dir.path() / "hop" / "link.json", "../synced/q.json"}},
       synced / "q.json"},
      {"link to another name in the same folder", {{"workspace.json", "real.json"}}, "real.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three folders are rebuilt for each case, so links from one case never reach into the
    // next.
    fs::remove_all(root());
    fs::remove_all(synced);
    fs::remove_all(dir.path() / "hop");
    fs::create_directories(root());
    fs::create_directories(synced);
    fs::create_directories(dir.path() / "hop");
    const fs::path target = root() / c.target;  // an absolute target stays as it is
    Data data{{testing::valid_brief("brief-1")}, {}};
    write_bytes(target, write_file_form(data));
    for (const auto& [where, text] : c.links) fs::create_symlink(text, root() / where);

    auto loaded = load_workspace(root());
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->data, data);
    // Two saves in a row show that the first save leaves the link and target in a state the second
    // can follow again.
    for (const char* id : {"brief-2", "brief-3"}) {
      loaded->data.briefs.push_back(testing::valid_brief(id));
      ASSERT_TRUE(save_workspace(*loaded));
    }
    for (const auto& [where, text] : c.links) {
      ASSERT_TRUE(fs::is_symlink(root() / where)) << where;
      // read_symlink gives the stored text, so a relative link must keep its relative text, not
      // one rewritten to absolute.
      EXPECT_EQ(fs::read_symlink(root() / where), text) << where;
    }
    EXPECT_EQ(read_bytes(target), write_file_form(loaded->data));
    // The save's new file is made beside the final target, not beside the link, and none may
    // remain there after the save.
    for (const std::string& name : entries(target.parent_path())) {
      EXPECT_EQ(name.find("pending"), std::string::npos) << "left beside the target: " << name;
    }
    EXPECT_FALSE(fs::exists(pending()));
    auto again = load_workspace(root());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->data, loaded->data);
  }
}

TEST_F(WorkspaceFile, ASaveThroughALinkThatCannotBeMadeFailsNamesTheFilesAndLosesNothing) {
  const fs::path synced = dir.path() / "synced";
  const fs::path target = synced / "quellmar.json";
  // The path of workspace.json in double quotes, the form in which the error texts quote paths.
  const std::string link = "\"" + file().string() + "\"";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool disk_fills = false;  // the new file's write ends part-way, as on a full disk
    std::string error;
  };
  // The first case fails at writing the new file, with a 4096-byte limit against a 10'000-byte
  // form. The second fails at the rename, since a non-empty folder now holds the target's name.
  // The third fails before any file is made.
  const Case cases[] = {
      {"the new file cannot be written whole", [] {}, true,
       "Could not save local data: a new file beside \"" + target.string() + "\" (which " + link +
           " leads to): File too large (os error 27)"},
      {"the target cannot be replaced", [&] {
         fs::remove(target);
         fs::create_directories(target / "inside");
       }, false,
       "Could not commit local data: \"" + target.string() + "\" (which " + link +
           " leads to): Is a directory (os error 21)"},
      // As at the load: the target may come back (a drive mounted again), so nothing is made in its place.
      {"the target has gone", [&] { fs::remove(target); }, false,
       "Could not save local data: the link " + link + " cannot be followed: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(synced);
    Workspace loaded = load_through_link(root(), target);
    const std::string before = read_bytes(target);
    // The new form is 10'000 bytes, well past the 4096-byte limit used by the first case, so that
    // write is cut part-way.
    loaded.data = data_of_size(10'000);
    c.make();
    const bool had_target = fs::is_regular_file(target);
    // This snapshot is taken after make(), so the comparison shows the failed save neither leaves
    // a new file nor removes an existing one.
    const std::set<std::string> synced_before = entries(synced);

    std::expected<void, std::string> saved;
    if (c.disk_fills) {
      // The limit lives only for this one save. The checks after it read and compare files with no
      // limit in force.
      FileSizeLimit limit(4096);
      saved = save_workspace(loaded);
    } else {
      saved = save_workspace(loaded);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    ASSERT_TRUE(fs::is_symlink(file()));
    // The link must keep its own text, not be replaced by a regular file holding the new data.
    EXPECT_EQ(fs::read_symlink(file()), target);
    // An existing target keeps its bytes. A removed one stays removed rather than being recreated.
    EXPECT_EQ(fs::is_regular_file(target), had_target);
    if (had_target) {
      EXPECT_EQ(read_bytes(target), before);
    }
    EXPECT_EQ(entries(synced), synced_before) << "only the file the save made is gone";
    EXPECT_FALSE(fs::exists(pending()));
  }
}

// Two people (or two machines on one synced folder) whose workspace.json link into one folder, also
// when one's file has the name that the other's pending file once had.
TEST(LinkedWorkspaces, TwoSavingAtOnceIntoOneFolderEachKeepTheirOwnFile) {
  // In the second pair, b's target is a.pending.json, named the way the plain form names its
  // pending file (workspace.json to workspace.pending.json). Neither side's new file may take the
  // other's target name.
  for (const auto& [a_name, b_name] : {std::pair{"a.json", "workspace.json"}, std::pair{"a.json", "a.pending.json"}}) {
    SCOPED_TRACE(b_name);
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    struct Side {
      std::string name;
      fs::path target;
      std::vector<std::string> faults;
    };
    Side sides[] = {{"a", shared / a_name, {}}, {"b", shared / b_name, {}}};
    for (Side& side : sides) {
      fs::create_directories(dir.path() / side.name);
      // Each target starts as a valid empty workspace, so both loads go through their links.
      write_bytes(side.target, write_file_form(Data{}));
      fs::create_symlink(side.target, dir.path() / side.name / "workspace.json");
    }
    // A hundred saves per side gives many chances for the two threads' saves to overlap.
    constexpr int SAVES = 100;
    const auto run = [&](Side& side) {
      auto loaded = load_workspace(dir.path() / side.name);
      // push_back returns void, so the lambda can return it directly to record the fault and stop
      // this side.
      if (!loaded) return side.faults.push_back("load: " + loaded.error());
      for (int k = 0; k < SAVES; ++k) {
        Brief brief = testing::valid_brief(side.name);
        brief.title = side.name + " " + std::to_string(k);
        loaded->data.briefs = {brief};
        if (auto saved = save_workspace(*loaded); !saved) {
          side.faults.push_back("save " + std::to_string(k) + ": " + saved.error());
        } else if (read_bytes(side.target) != write_file_form(loaded->data)) {
          side.faults.push_back("save " + std::to_string(k) + " left other data in " + side.target.string());
        }
      }
    };
    // Side b saves on a second thread while side a saves on this one, so both write into the
    // shared folder at once.
    std::thread other(run, std::ref(sides[1]));
    run(sides[0]);
    other.join();
    for (const Side& side : sides) {
      EXPECT_EQ(side.faults, std::vector<std::string>{}) << side.name;
      auto again = load_workspace(dir.path() / side.name);
      ASSERT_TRUE(again) << again.error();
      ASSERT_EQ(again->data.briefs.size(), 1u);
      // The last save of each side must be what its own file holds at the end.
      EXPECT_EQ(again->data.briefs[0].title, side.name + " " + std::to_string(SAVES - 1));
    }
    // Only the two targets remain: neither side leaves a new file in the shared folder.
    EXPECT_EQ(entries(shared), (std::set<std::string>{a_name, b_name}));
  }
}

// A linked target whose name is near the system's limit of 255 bytes saves as any other: the new
// file beside it gets a name that fits.
TEST_F(WorkspaceFile, ALinkedTargetWithANameNearTheLimitIsSaved) {
  // Taking five bytes off the length leaves room for ".json", so each file name is exactly length
  // bytes long, and 255 is the most one name may hold.
  for (const std::size_t length : {230u, 231u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path synced = dir.path() / "synced";
    fs::remove_all(root());
    fs::remove_all(synced);
    const fs::path target = synced / (std::string(length - 5, 'q') + ".json");
    Workspace loaded = load_through_link(root(), target);
    loaded.data.briefs.push_back(testing::valid_brief("brief-2"));
    auto saved = save_workspace(loaded);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_bytes(target), write_file_form(loaded.data));
    // Only the target remains, so the new file was renamed over it and not left behind.
    EXPECT_EQ(entries(synced), std::set<std::string>{target.filename().string()});
  }
}

// Files beside a linked target that only look like its pending file: a person's notes, another
// workspace's file. Saves never remove, empty or replace them.
TEST_F(WorkspaceFile, APendingLookingNeighbourOfALinkedTargetIsNeverTouched) {
  const fs::path synced = dir.path() / "synced";
  const fs::path target = synced / "a.json";
  Workspace loaded = load_through_link(root(), target);
  // These two names are not this save's own files: a person's notes, and a dangling link. The link
  // points to a file that does not exist, so any write through it would create elsewhere.txt.
  write_bytes(synced / "a.pending.json", "my notes");
  fs::create_symlink(dir.path() / "elsewhere.txt", synced / "a.pending-0000000000000000.json");
  const std::set<std::string> before = entries(synced);
  for (int k = 0; k < 10; ++k) {
    // Ten saves of growing data give the neighbours repeated chances to be taken for this save's
    // own files.
    loaded.data.briefs.push_back(testing::valid_brief(testing::numbered("brief-", k + 2)));
    auto saved = save_workspace(loaded);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_bytes(target), write_file_form(loaded.data));
  }
  EXPECT_EQ(read_bytes(synced / "a.pending.json"), "my notes");
  EXPECT_EQ(entries(synced), before);
  // elsewhere.txt still being absent shows that no save wrote through the dangling link.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));
}

// A data folder named through a link and "..": the system resolves the name, so the folder is made
// where the saves then write.
TEST(WorkspaceFolder, IsMadeWhereTheSystemResolvesItsNameThroughALink) {
  TempDir dir;
  fs::create_directories(dir.path() / "far" / "deep");
  fs::create_symlink(dir.path() / "far" / "deep", dir.path() / "sym");
  // The system follows sym before applying "..", so root lies under far. Normalising the path as
  // text would give dir/ws/inner instead.
  const fs::path root = dir.path() / "sym" / ".." / "ws" / "inner";
  auto loaded = load_workspace(root);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(fs::is_directory(dir.path() / "far" / "ws" / "inner"));
  // Nothing may be made where the text-only reading of the path would point.
  EXPECT_FALSE(fs::exists(dir.path() / "ws"));
  loaded->data.briefs.push_back(testing::valid_brief());
  auto saved = save_workspace(*loaded);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_bytes(dir.path() / "far" / "ws" / "inner" / "workspace.json"), write_file_form(loaded->data));
}

// The folders a first start makes (the program's, the workspace's; exports' the same way) are their
// user's alone, whatever the umask and whatever a parent's default access list would hand on; a
// folder that was there is left as it was.
TEST(WorkspaceFolder, TheFoldersAStartMakesAreItsUsersAlone) {
  // rwx for one other account, as a default list of the parent hands it on to what is made in it.
  const std::string default_list = access_list(
      {{ACL_USER_OBJ, 7}, {ACL_USER, 7, 64302}, {ACL_GROUP_OBJ, 7}, {ACL_MASK, 7}, {ACL_OTHER, 7}});
  struct Case {
    const char* name;
    bool parent_default_list;
    bool app_folder_there;  // made 0755 before the start
  };
  const Case cases[] = {
      {"umask 000", false, false},
      {"under a parent whose default list grants another account everything", true, false},
      {"the program's folder already there", true, true},
  };
  // A umask of 0 holds for every case, so only the program's own choice of modes can make the
  // folders private. The old umask is restored after the loop.
  const mode_t saved_umask = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path parent = dir.path() / "local";
    fs::create_directories(parent);
    if (c.parent_default_list &&
        ::setxattr(parent.c_str(), "system.posix_acl_default", default_list.data(), default_list.size(), 0) != 0) {
      // setxattr fails with ENOTSUP where the file system keeps no POSIX access lists; then this
      // case is skipped, not failed.
      ASSERT_EQ(errno, ENOTSUP);
      std::printf("skipped: %s (this file system keeps no access lists)\n", c.name);
      continue;
    }
    const fs::path app = parent / "Quellmar";
    if (c.app_folder_there) {
      ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
      // chmod sets the mode bits exactly, whatever the mkdir call left after the parent's default
      // list was applied.
      ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
    }
    // Whether the folder that was already there carries an access list, so the test can check that
    // the start leaves this unchanged.
    const bool app_listed_before = ::getxattr(app.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
    auto loaded = load_workspace(app / "workspace");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(save_workspace(*loaded));
    std::vector<fs::path> made = {app / "workspace"};
    // Only folders this start created are held to the private rule.
    if (!c.app_folder_there) made.push_back(app);
    for (const fs::path& folder : made) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so 0700 means
      // owner-only with no special bits.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
      for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"}) {
        // getxattr returns -1 when a list is not set, so a negative result means the folder
        // carries neither list.
        EXPECT_LT(::getxattr(folder.c_str(), list, nullptr, 0), 0) << folder << " has " << list;
      }
    }
    if (c.app_folder_there) {
      struct stat st {};
      ASSERT_EQ(::stat(app.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder that was there is left as it was";
      EXPECT_EQ(::getxattr(app.c_str(), "system.posix_acl_access", nullptr, 0) > 0, app_listed_before);
    }
  }
  ::umask(saved_umask);
}

// A target with the name that a plain workspace.json's pending file has, in the link's own folder
// and elsewhere: a save that fails at its write must leave it as it was.
TEST_F(WorkspaceFile, ALinkedFileNamedLikeAPendingFileIsNeverRemoved) {
  // One target sits inside root(), where its path equals pending() itself; the other sits in
  // another folder.
  for (const fs::path& target : {root() / "workspace.pending.json", dir.path() / "synced" / "workspace.pending.json"}) {
    SCOPED_TRACE(target);
    fs::remove_all(root());
    fs::remove_all(dir.path() / "synced");
    Workspace loaded = load_through_link(root(), target);
    loaded.data.briefs.push_back(testing::valid_brief("brief-2"));
    ASSERT_TRUE(save_workspace(loaded));
    const std::string saved = read_bytes(target);
    EXPECT_EQ(saved, write_file_form(loaded.data));

    // This second save is cut short by the size limit. Removing its part-written file must not
    // remove the target that bears the pending name.
    loaded.data = data_of_size(10'000);
    std::expected<void, std::string> failed;
    {
      FileSizeLimit limit(4096);
      failed = save_workspace(loaded);
    }
    ASSERT_FALSE(failed);
    ASSERT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(read_bytes(target), saved);
    // The link must still be a link after the failed save.
    EXPECT_TRUE(fs::is_symlink(file()));
  }
}

// workspace.json pointed at another file while the program runs, in the ways that happen: each
// refusal says what is there now, and what the next start does only where that is so.
TEST_F(WorkspaceFile, ASaveRefusesAWorkspaceFileThatNowLeadsElsewhereAndChangesNoFile) {
  const fs::path synced = dir.path() / "synced";
  const fs::path a = synced / "A.json";
  const fs::path b = synced / "B.json";
  const fs::path folder = synced / "folder";
  const std::string a_text = write_file_form(Data{{testing::valid_brief("brief-a")}, {}});
  const std::string b_text = write_file_form(Data{{testing::valid_brief("brief-b")}, {}});
  // Quotes a path in double quotes, the way the error texts do.
  const auto q = [](const fs::path& path) { return "\"" + path.string() + "\""; };
  const std::string read_from = ", the file this workspace was read from. Nothing was written";
  // The hint about the next start is added only where workspace.json now leads to a file. A
  // removed link or a link to a folder ends the text with a plain full stop.
  const auto next_start = [&](const fs::path& now) { return "; the app opens " + q(now) + " at its next start."; };
  struct Case {
    const char* name;
    std::function<void()> at_load;
    std::function<void()> meanwhile;
    std::string error;  // after "Could not save local data: "
  };
  const auto link_to = [&](const fs::path& target) {
    // target is copied because the parameter is gone by the time the case runs. file() is reached
    // through the captured this.
    return [&, target] {
      fs::remove(file());
      fs::create_symlink(target, file());
    };
  };
  // With nothing at workspace.json when loading, the load makes a new workspace; this is the "made
  // new in this run" case.
  const auto nothing = [] {};
  const Case cases[] = {
      {"the link re-pointed to another workspace", link_to(a), link_to(b),
       q(file()) + " now leads to " + q(b) + ", not to " + q(a) + read_from + next_start(b)},
      {"the link re-pointed to a notes file", link_to(a), [&] {
         write_bytes(b, "my notes");
         link_to(b)();
       },
       q(file()) + " now leads to " + q(b) + ", not to " + q(a) + read_from + next_start(b)},
      {"a plain file replaced by a link", [&] { write_bytes(file(), a_text); }, link_to(b),
       q(file()) + " now leads to " + q(b) + ", not to " + q(file()) + read_from + next_start(b)},
      {"the link replaced by a plain file", link_to(a), [&] {
         fs::remove(file());
         write_bytes(file(), b_text);
       },
       q(file()) + " is now a file of its own; it led to " + q(a) + read_from + next_start(file())},
      {"the link removed", link_to(a), [&] { fs::remove(file()); },
       "nothing is at " + q(file()) + " now; it led to " + q(a) + read_from + "."},
      {"the link re-pointed to a folder", link_to(a), link_to(folder),
       q(file()) + " now leads to the folder " + q(folder) + ", not to " + q(a) + read_from + "."},
      {"a workspace made in this run, then a link put in its place", nothing, link_to(b),
       q(file()) + " now leads to " + q(b) + ", but this workspace was made new in this run. Nothing was written" +
           next_start(b)},
      {"a workspace made in this run, then a link to a folder", nothing, link_to(folder),
       q(file()) + " now leads to the folder " + q(folder) +
           ", but this workspace was made new in this run. Nothing was written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_empty({root(), synced});
    write_bytes(a, a_text);
    write_bytes(b, b_text);
    fs::create_directories(folder);
    // at_load runs before load_workspace and meanwhile runs after it, so the save meets a
    // workspace.json other than the one the load recorded.
    c.at_load();
    auto loaded = load_workspace(root());
    ASSERT_TRUE(loaded) << loaded.error();
    c.meanwhile();
    // These snapshots are taken after meanwhile, so the checks compare against the state the save
    // met, not the state at loading.
    const std::string a_before = read_bytes(a);
    const std::string b_before = read_bytes(b);
    const fs::file_type file_before = fs::symlink_status(file()).type();
    const std::set<std::string> synced_before = entries(synced);
    loaded->data.briefs.push_back(testing::valid_brief("brief-new"));

    auto saved = save_workspace(*loaded);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not save local data: " + c.error);
    EXPECT_EQ(read_bytes(a), a_before);
    EXPECT_EQ(read_bytes(b), b_before);
    EXPECT_EQ(fs::symlink_status(file()).type(), file_before);
    EXPECT_EQ(entries(synced), synced_before);
    // The folder stays empty: no file was made inside it in place of the target.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(pending()));
  }
}

TEST_F(WorkspaceFile, ANewVersionOfTheLinkedFileAtItsPathIsStillTheSameFile) {
  const fs::path target = dir.path() / "synced" / "quellmar.json";
  Workspace loaded = load_through_link(root(), target);
  // A sync tool brings its copy in by a rename of its own: a new file at the same path.
  write_bytes(target.parent_path() / ".sync-tmp", write_file_form(loaded.data));
  fs::rename(target.parent_path() / ".sync-tmp", target);
  loaded.data.briefs.push_back(testing::valid_brief("brief-2"));
  ASSERT_TRUE(save_workspace(loaded));
  EXPECT_EQ(read_bytes(target), write_file_form(loaded.data));
}

// Of the saving account's own files; other accounts' are in access_linux_test.cpp.
TEST_F(WorkspaceFile, ASaveKeepsWhoMayReadTheFileItReplacesAndMakesANewOneForItsUserAlone) {
  // A 022 umask would leave a plain new file readable by others, so a 0600 result shows the save
  // sets the mode itself.
  UsualUmask usual_umask;
  const fs::path synced = dir.path() / "synced";
  struct Case {
    const char* name;
    fs::path target;  // workspace.json itself, or the file it links to
    std::optional<mode_t> mode;  // none: there is no file yet
  };
  const Case cases[] = {
      {"a first workspace.json", file(), std::nullopt},
      {"a workspace.json of the person's own", file(), 0600},
      {"a workspace.json shared with a group", file(), 0640},
      {"a linked file of the person's own", synced / "quellmar.json", 0600},
      {"a linked file that only its owner may read", synced / "quellmar.json", 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_empty({root(), synced});
    struct stat before {};
    if (c.mode) {
      write_bytes(c.target, write_file_form(Data{}));
      // The mode is set with chmod, because the umask would have masked the one given at creation.
      ASSERT_EQ(::chmod(c.target.c_str(), *c.mode), 0);
      ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
      if (c.target != file()) fs::create_symlink(c.target, file());
    }
    auto loaded = load_workspace(root());
    ASSERT_TRUE(loaded) << loaded.error();
    for (const char* id : {"brief-1", "brief-2"}) {
      loaded->data.briefs.push_back(testing::valid_brief(id));
      ASSERT_TRUE(save_workspace(*loaded));
      struct stat after {};
      ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
      // A missing file gets 0600. An existing one keeps its mode, so 0640, and even a read-only
      // 0400, stay as they were across both saves.
      EXPECT_EQ(after.st_mode & 07777, c.mode.value_or(0600)) << id;
      if (c.mode) {
        // The file that replaces the old one keeps its owner and group.
        EXPECT_EQ(after.st_uid, before.st_uid) << id;
        EXPECT_EQ(after.st_gid, before.st_gid) << id;
      }
    }
  }
}

TEST_F(WorkspaceFile, WhateverHoldsThePendingNameIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& other)> make;
  };
  const Case cases[] = {
      {"link to another file", [&](const fs::path& other) { fs::create_symlink(other, pending()); }},
      {"link to a file not there", [&](const fs::path& other) {
         fs::remove(other);
         fs::create_symlink(other, pending());
       }},
      {"link to workspace.json itself", [&](const fs::path&) { fs::create_symlink("workspace.json", pending()); }},
      {"second hard link of another file", [&](const fs::path& other) { fs::create_hard_link(other, pending()); }},
  };
  // other is a file that no case may change. Each case puts a link, or a second hard link, at the
  // pending name.
  const fs::path other = dir.path() / "elsewhere" / "precious.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(other.parent_path());
    fs::create_directories(root());
    fs::create_directories(other.parent_path());
    write_bytes(other, "kept as it is");
    Workspace w{root(), Data{{testing::valid_brief("brief-1")}, {}}};
    ASSERT_TRUE(save_workspace(w));
    // The comma operator runs make first, then records whether other still exists, since one case
    // removes it.
    const bool had_other = (c.make(other), fs::exists(other));
    w.data.briefs.push_back(testing::valid_brief("brief-2"));

    auto saved = save_workspace(w);
    ASSERT_TRUE(saved) << saved.error();
    // workspace.json stays a regular file, so whatever held the pending name was replaced by a new
    // file and renamed, never followed.
    EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::regular);
    EXPECT_EQ(read_bytes(file()), write_file_form(w.data));
    EXPECT_EQ(fs::symlink_status(pending()).type(), fs::file_type::not_found);
    // A hard link shares the file's data, so writing into it would change precious.txt; its text
    // must stay unchanged.
    EXPECT_EQ(fs::exists(other), had_other);
    if (had_other) {
      EXPECT_EQ(read_bytes(other), "kept as it is");
    }
  }
}

TEST(BoundedFileRead, StopsOneBytePastTheLimit) {
  TempDir dir;
  const fs::path file = dir.path() / "ten";
  write_bytes(file, "0123456789");
  struct Case {
    std::size_t limit;
    std::string expected;
  };
  for (const Case& c : {Case{0, "0"}, Case{4, "01234"}, Case{9, "0123456789"}, Case{10, "0123456789"},
                        Case{1000, "0123456789"}}) {
    // At most limit + 1 bytes are read, so a caller can tell a file is over the limit. A limit of
    // 4 gives "01234", five bytes, and a limit at or past the size gives the whole file.
    EXPECT_EQ(os::read_file(file, c.limit).value(), c.expected) << c.limit;
  }
  // A file with no end is still read only that far.
  EXPECT_EQ(os::read_file("/proc/self/status", 3).value().size(), 4u);
}

TEST_F(WorkspaceFile, ASaveCutShortRemovesItsPendingFile) {
  fs::create_directories(root());
  Workspace w{root(), Data{}};
  // The first save, with empty Data, makes workspace.json, which gives a known text to compare
  // against later.
  ASSERT_TRUE(save_workspace(w));
  const std::string before = read_bytes(file());
  w.data = data_of_size(10'000);
  std::expected<void, std::string> saved;
  {
    FileSizeLimit limit(4096);
    saved = save_workspace(w);
  }
  ASSERT_FALSE(saved);
  // With no link, the message names no paths, only the system text.
  EXPECT_EQ(saved.error(), "Could not save local data: File too large (os error 27)");
  EXPECT_FALSE(fs::exists(pending())) << "no part-written pending file keeps the space";
  EXPECT_EQ(read_bytes(file()), before);
  // The next save finds no leftover pending file, so it succeeds without the limit.
  ASSERT_TRUE(save_workspace(w)) << "the next save goes through";
  EXPECT_EQ(read_bytes(file()), write_file_form(w.data));
}

TEST_F(WorkspaceFile, FailedSavesCarryTheSystemText) {
  fs::create_directories(root());
  Workspace w{root(), Data{}};
  // A folder at the pending name makes opening the new file fail with EISDIR, before any commit.
  fs::create_directory(pending());
  EXPECT_EQ(save_workspace(w).error(), "Could not save local data: Is a directory (os error 21)");
  fs::remove(pending());
  // With the pending name clear, the write succeeds. The rename onto the non-empty folder at
  // workspace.json then fails, and that failure is reported as a commit failure.
  fs::create_directories(file() / "inside");
  EXPECT_EQ(save_workspace(w).error(), "Could not commit local data: Is a directory (os error 21)");
}

}  // namespace
}  // namespace quellmar
