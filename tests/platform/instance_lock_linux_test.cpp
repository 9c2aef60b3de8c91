// Where the Linux stand-in keeps its lock file, and what it refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "platform/instance_lock.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;

class LockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quellmar-lock-test-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(LockFolder, LivesInTheRuntimeFolderElseInTheTempFolderUnderTheUserId) {
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  {
    auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
    ASSERT_TRUE(attempt.has_value());
    EXPECT_TRUE(fs::exists(folder_ / "quellmar-Local_QuellmarDesktopWorkspaceV1.lock"));
  }
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", folder_.c_str(), 1);
  auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(attempt.has_value());
  const fs::path file =
      folder_ / ("quellmar-" + std::to_string(geteuid()) + "-Local_QuellmarDesktopWorkspaceV1.lock");
  ASSERT_TRUE(fs::exists(file));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LockFolder, RefusesAFolderItCannotWriteAndALinkPlacedForIt) {
  setenv("XDG_RUNTIME_DIR", (folder_ / "missing").c_str(), 1);
  auto missing = acquire_instance_lock("Local\\Refused");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), INSTANCE_LOCK_ERROR);

  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  std::ofstream(folder_ / "target") << "someone else's file";
  fs::create_symlink(folder_ / "target", folder_ / "quellmar-Local_Refused.lock");
  auto linked = acquire_instance_lock("Local\\Refused");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), INSTANCE_LOCK_ERROR);
}

}  // namespace
}  // namespace quellmar
