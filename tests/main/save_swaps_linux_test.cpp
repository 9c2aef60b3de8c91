// Saves while another account renames what lies on the path of the file they replace: whatever is
// swapped in between two steps of a save, the save stays in the folder it found, or fails with a
// clear text, and what it hands on comes from one file. The swaps happen just before one system
// call of the save (os_call_trace_linux.h), each step in turn.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "access_list_linux.h"
#include "core/workspace.h"
#include "os_call_trace_linux.h"
#include "usual_umask_linux.h"
#include "workspace_fixture.h"

namespace quellmar {
namespace {

using namespace quellmar::testing;

// More calls than any save makes: the swap before call n of a save that makes fewer never happens.
constexpr long LAST_CALL = 200;

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Exchanges the two entries in one step, as another account may in a folder it can write to.
void exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " and " << b;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a save did while `before_call` ran before each of its file calls.
struct SwappedSave {
  std::expected<void, std::string> saved;
  long calls = 0;
};

// Loads the workspace that workspace.json in `root` links to, adds a brief, and saves it.
SwappedSave load_and_save(const fs::path& root, Workspace& loaded, const std::function<void(long call)>& before_call) {
  auto opened = load_workspace(root);
  if (!opened) return {std::unexpected("load: " + opened.error()), 0};
  loaded = std::move(*opened);
  loaded.data.briefs.push_back(valid_brief("brief-2"));
  BeforeFileCalls hook(before_call);
  SwappedSave result{save_workspace(loaded), 0};
  result.calls = hook.count();
  return result;
}

// workspace.json links to shared/sub/a.json; another account that may write to shared/ swaps sub
// with a link to a folder of the saving account's own, which holds an unrelated a.json.
TEST(SaveSwaps, AFolderSwappedOnTheTargetsPathNeverSendsTheSaveElsewhere) {
  UsualUmask usual_umask;
  bool ended = false;
  for (long n = 1; n <= LAST_CALL && !ended; ++n) {
    SCOPED_TRACE("swapped before call " + std::to_string(n) + " of the save");
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    const fs::path sub = shared / "sub";
    const fs::path swapped_in = shared / "elsewhere";
    const fs::path victim = dir.path() / "victim";
    const fs::path root = dir.path() / "root";
    for (const fs::path& folder : {sub, victim, root}) fs::create_directories(folder);
    write_bytes(victim / "a.json", "my notes");
    ASSERT_EQ(::chmod((victim / "a.json").c_str(), 0644), 0);
    fs::create_symlink(victim, swapped_in);
    Data data{{valid_brief("brief-1")}, {}};
    const std::string before = write_file_form(data);
    write_bytes(sub / "a.json", before);
    ASSERT_EQ(::chmod((sub / "a.json").c_str(), 0600), 0);
    fs::create_symlink(sub / "a.json", root / "workspace.json");
    Workspace loaded;
    const auto [saved, calls] = load_and_save(root, loaded, [&](long call) {
      if (call == n) exchange(sub, swapped_in);
    });
    const bool swapped = calls >= n;
    ended = !swapped;
    EXPECT_EQ(read_bytes(victim / "a.json"), "my notes");
    EXPECT_EQ(mode_of(victim / "a.json"), 0644u);
    EXPECT_EQ(entries(victim), std::set<std::string>{"a.json"});
    // The folder that was sub, wherever it is now.
    const fs::path held = swapped ? swapped_in : sub;
    EXPECT_EQ(entries(held), std::set<std::string>{"a.json"}) << "no new file is left behind";
    if (saved) {
      EXPECT_EQ(read_bytes(held / "a.json"), write_file_form(loaded.data));
      EXPECT_EQ(mode_of(held / "a.json"), 0600u);
    } else {
      EXPECT_EQ(read_bytes(held / "a.json"), before);
      EXPECT_TRUE(contains(saved.error(), "now leads to \"" + (victim / "a.json").string() + "\"") ||
                  contains(saved.error(), "changed while the save opened it"))
          << saved.error();
      EXPECT_TRUE(contains(saved.error(), "Nothing was written") || contains(saved.error(), "changed while"))
          << saved.error();
    }
  }
  EXPECT_TRUE(ended) << "every save made fewer than " << LAST_CALL << " calls";
}

// An account that may rename entries in the target's folder but may not read the target swaps a
// file of its own, whose list grants it reading, in at the target's name and out again. Whatever
// the save saw at the name, the new file never carries that account's list.
TEST(SaveSwaps, WhatTheReplacedFileHandsOnComesFromOneFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's file needs root";
  UsualUmask usual_umask;
  constexpr uid_t OTHER = 64302;
  bool ended = false;
  for (long n = 1; n <= LAST_CALL && !ended; ++n) {
    SCOPED_TRACE("swapped in before call " + std::to_string(n) + " of the save and out before the next");
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    const fs::path root = dir.path() / "root";
    fs::create_directories(shared);
    fs::create_directories(root);
    const fs::path target = shared / "a.json";
    const fs::path theirs = shared / "theirs.json";
    write_bytes(target, write_file_form(Data{{valid_brief("brief-1")}, {}}));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    write_bytes(theirs, "theirs");
    const std::string list =
        access_list({{ACL_USER_OBJ, 6}, {ACL_USER, 4, OTHER}, {ACL_GROUP_OBJ, 0}, {ACL_MASK, 4}, {ACL_OTHER, 0}});
    if (::setxattr(theirs.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
      GTEST_SKIP() << "this file system keeps no access lists";
    }
    ASSERT_EQ(::chown(theirs.c_str(), OTHER, OTHER), 0);
    fs::create_symlink(target, root / "workspace.json");
    // Out again one call later: a save that looked the name up twice would check the owner of one
    // file and read the list of the other.
    Workspace loaded;
    const auto [saved, calls] = load_and_save(root, loaded, [&](long call) {
      if (call == n || call == n + 1) exchange(target, theirs);
    });
    ended = calls < n;
    // Whichever file stands at each name now, none that the save made carries the other's list.
    for (const fs::path& file : {target, theirs}) {
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
      if (st.st_uid == OTHER) continue;  // theirs, as it was
      const bool listed = ::lgetxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
      EXPECT_FALSE(listed) << file << " carries the list of the file swapped in";
      EXPECT_TRUE((st.st_mode & 0777) == 0640 || (st.st_mode & 0777) == 0600) << file << " " << std::oct << st.st_mode;
    }
    if (!saved) ADD_FAILURE() << saved.error();
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace quellmar
