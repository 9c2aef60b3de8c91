// The workspace file's failures with the texts that Linux gives.
#include "core/workspace.h"

#include <gtest/gtest.h>

#include "workspace_fixture.h"

namespace quellmar {
namespace {

using namespace quellmar::testing;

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

TEST_F(WorkspaceFile, FailedSavesCarryTheSystemText) {
  fs::create_directories(root());
  Workspace w{root(), Data{}};
  fs::create_directory(pending());
  EXPECT_EQ(save_workspace(w).error(), "Could not save local data: Is a directory (os error 21)");
  fs::remove(pending());
  fs::create_directories(file() / "inside");
  EXPECT_EQ(save_workspace(w).error(), "Could not commit local data: Is a directory (os error 21)");
}

}  // namespace
}  // namespace quellmar
