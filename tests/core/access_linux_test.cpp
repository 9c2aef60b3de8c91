// Who may read a saved workspace file, seen by other accounts: a save hands on the bits and access
// list of the file it replaces only where that file is the saving account's own and the new file
// carries its group, and never gives anyone a right the old file denied them. The accounts are bare
// numbers (the kernel checks nothing else), taken on in child processes, so this needs root.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access_list_linux.h"
#include "core/workspace.h"
#include "workspace_fixture.h"

namespace quellmar {
namespace {

using namespace quellmar::testing;

constexpr const char* ACCESS_LIST = "system.posix_acl_access";
constexpr const char* DEFAULT_LIST = "system.posix_acl_default";

struct Account {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

constexpr gid_t OTHER_GROUP = 64310;
const Account SAVER{64301, 64301, {64301}};
// A member of a group that the saver is not in.
const Account OTHER_MEMBER{64302, 64302, {64302, OTHER_GROUP}};
// A member of the saver's own group.
const Account GROUP_MEMBER{64303, 64303, {64303, 64301}};

// Runs `work` as the account in a child process; true when it returned true.
bool as_account(const Account& account, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool took = ::setgroups(account.groups.size(), account.groups.data()) == 0 &&
                      ::setresgid(account.gid, account.gid, account.gid) == 0 &&
                      ::setresuid(account.uid, account.uid, account.uid) == 0;
    ::_exit(took && work() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool can_read(const Account& account, const fs::path& file) {
  return as_account(account, [&] {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  });
}

bool set_list(const fs::path& path, const char* which, const std::string& list) {
  return ::setxattr(path.c_str(), which, list.data(), list.size(), 0) == 0;
}

bool has_list(const fs::path& path) {
  return ::getxattr(path.c_str(), ACCESS_LIST, nullptr, 0) > 0;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t owner_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class SavedAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "taking on other accounts needs root";
    ::umask(022);
    fs::permissions(dir.path(), fs::perms::all);  // every account reaches what lies below
    const fs::path probe = dir.path() / "probe";
    write_bytes(probe, "");
    lists_work = set_list(probe, ACCESS_LIST,
                          access_list({{ACL_USER_OBJ, 6}, {ACL_USER, 0, SAVER.uid}, {ACL_GROUP_OBJ, 4},
                                       {ACL_MASK, 4}, {ACL_OTHER, 4}}));
    fs::remove(probe);
  }

  TempDir dir;
  bool lists_work = false;
};

TEST_F(SavedAccess, ASaveGivesNobodyARightTheReplacedFileDeniedThem) {
  const std::string deny_other_member = access_list({{ACL_USER_OBJ, 6}, {ACL_USER, 0, OTHER_MEMBER.uid},
                                                     {ACL_GROUP_OBJ, 4}, {ACL_MASK, 4}, {ACL_OTHER, 4}});
  const std::string grant_other_member = access_list({{ACL_USER_OBJ, 6}, {ACL_USER, 4, OTHER_MEMBER.uid},
                                                      {ACL_GROUP_OBJ, 0}, {ACL_MASK, 4}, {ACL_OTHER, 0}});
  // Its "group" bits are the mask: rw for the one named user, nothing for the owning group.
  const std::string mask_wider_than_group = access_list({{ACL_USER_OBJ, 6}, {ACL_USER, 6, OTHER_MEMBER.uid},
                                                         {ACL_GROUP_OBJ, 0}, {ACL_MASK, 6}, {ACL_OTHER, 0}});
  const std::string folder_default = access_list({{ACL_USER_OBJ, 7}, {ACL_USER, 6, OTHER_MEMBER.uid},
                                                  {ACL_GROUP_OBJ, 0}, {ACL_MASK, 7}, {ACL_OTHER, 0}});
  struct Case {
    const char* name;
    std::optional<Account> saver;  // none: root saves
    uid_t file_owner;
    gid_t file_group;
    mode_t mode;
    std::function<bool(const fs::path& file)> make;  // after the bits; false: not possible here
    Account reader;
    bool reader_reads;  // before the save and after it
    mode_t mode_after;
    bool list_after;
  };
  const auto bits_alone = [](const fs::path&) { return true; };
  const auto with_list = [&](const std::string& list) {
    return std::function<bool(const fs::path&)>([this, list](const fs::path& file) {
      return lists_work && set_list(file, ACCESS_LIST, list);
    });
  };
  const Case cases[] = {
      // The saver is no member of the file's group: the new file cannot carry it, and with the old
      // bits that group's members would read it as others.
      {"a group the new file cannot carry", SAVER, SAVER.uid, OTHER_GROUP, 0604, bits_alone, OTHER_MEMBER, false,
       0600, false},
      {"the saver's own group", SAVER, SAVER.uid, SAVER.gid, 0640, bits_alone, GROUP_MEMBER, true, 0640, false},
      {"an access list that shuts one account out", SAVER, SAVER.uid, SAVER.gid, 0644, with_list(deny_other_member),
       OTHER_MEMBER, false, 0644, true},
      {"an access list that lets one account in", SAVER, SAVER.uid, SAVER.gid, 0600, with_list(grant_other_member),
       OTHER_MEMBER, true, 0640, true},
      {"an access list whose mask is wider than the owning group", SAVER, SAVER.uid, SAVER.gid, 0600,
       with_list(mask_wider_than_group), GROUP_MEMBER, false, 0660, true},
      // The folder's default list came after the old file was made and never applied to it.
      {"a folder's default list the old file never had", SAVER, SAVER.uid, SAVER.gid, 0640,
       [&, this](const fs::path& file) {
         return lists_work && set_list(file.parent_path(), DEFAULT_LIST, folder_default);
       },
       OTHER_MEMBER, false, 0640, false},
      {"another account's file, saved by root", std::nullopt, OTHER_MEMBER.uid, OTHER_MEMBER.gid, 0666, bits_alone,
       OTHER_MEMBER, true /* before; after it is root's alone */, 0600, false},
      {"another account's file with a list, saved by its group's member", GROUP_MEMBER, SAVER.uid, SAVER.gid, 0640,
       with_list(deny_other_member), SAVER, true /* before; after it is the saver's alone */, 0600, false},
  };
  for (const bool linked : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (linked ? ", through a link" : ""));
      const fs::path root = dir.path() / "root";
      const fs::path shared = dir.path() / "shared";
      for (const fs::path& folder : {root, shared}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The folders are open to every account here; who may read the file is its own to say.
        fs::permissions(folder, fs::perms::all);
      }
      const fs::path target = linked ? shared / "a.json" : root / "workspace.json";
      write_bytes(target, write_file_form(Data{{valid_brief("brief-1")}, {}}));
      ASSERT_EQ(::chown(target.c_str(), c.file_owner, c.file_group), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      if (!c.make(target)) {
        ASSERT_FALSE(lists_work) << "the case could not be made";
        std::printf("skipped: %s (this file system keeps no access lists)\n", c.name);
        continue;
      }
      if (linked) fs::create_symlink(target, root / "workspace.json");
      const std::string before = read_bytes(target);
      const bool reads_before = can_read(c.reader, target);
      ASSERT_EQ(reads_before, c.reader_reads) << "the case is set up as meant";

      const auto save = [&] {
        auto loaded = load_workspace(root);
        if (!loaded) return false;
        loaded->data.briefs.push_back(valid_brief("brief-2"));
        return save_workspace(*loaded).has_value();
      };
      ASSERT_TRUE(c.saver ? as_account(*c.saver, save) : save()) << "the save";
      ASSERT_NE(read_bytes(target), before);
      const uid_t saver_uid = c.saver ? c.saver->uid : 0;
      EXPECT_EQ(owner_of(target), saver_uid) << "the file belongs to the account that saved";
      EXPECT_EQ(mode_of(target), c.mode_after);
      EXPECT_EQ(has_list(target), c.list_after);
      const bool handed_on = c.file_owner == saver_uid;
      const bool reads_after = can_read(c.reader, target);
      if (handed_on) {
        EXPECT_EQ(reads_after, reads_before) << "who may read stays as it was";
      } else {
        EXPECT_FALSE(reads_after) << "the new file is the saver's alone";
      }
    }
  }
}

}  // namespace
}  // namespace quellmar
