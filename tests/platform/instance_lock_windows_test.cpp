// The lock is the named mutex itself: whoever created that mutex holds it.
#include <windows.h>

#include <gtest/gtest.h>

#include <variant>

#include "child_process.h"
#include "platform/instance_lock.h"

namespace quellmar {
namespace {

TEST(InstanceLockMutex, AMutexOfTheProgramsNameMadeElsewhereCountsAsHeld) {
  HANDLE other = CreateMutexW(nullptr, FALSE, L"Local\\QuellmarDesktopWorkspaceV1");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a Quellmar instance is running";
  auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_TRUE(std::holds_alternative<LockHeldElsewhere>(*attempt));
  CloseHandle(other);

  auto again = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*again));
}

TEST(InstanceLockMutex, ASecondProcessTakingTheProgramsLockSeesItHeld) {
  auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(attempt.has_value());
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*attempt)) << "a Quellmar instance is running";
  const auto probe = test::program_folder() / "platform_lock_probe.exe";
  EXPECT_EQ(test::run_program(probe, {std::string(INSTANCE_LOCK_NAME)}), 1) << "held elsewhere";
  std::get<InstanceLock>(*attempt).release();
  EXPECT_EQ(test::run_program(probe, {std::string(INSTANCE_LOCK_NAME)}), 0) << "taken";
}

TEST(InstanceLockMutex, ANameWindowsRefusesIsTheLockError) {
  // A backslash beyond the namespace prefix names no object Windows can create.
  auto attempt = acquire_instance_lock("Local\\Quellmar\\Nested");
  ASSERT_FALSE(attempt.has_value());
  EXPECT_EQ(attempt.error(), INSTANCE_LOCK_ERROR);
}

}  // namespace
}  // namespace quellmar
