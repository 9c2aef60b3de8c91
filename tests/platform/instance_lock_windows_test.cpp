// The lock is the named mutex itself: whoever created that mutex holds it.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <variant>

#include "child_process.h"
#include "platform/instance_lock.h"

namespace quellmar {
namespace {

// A new mutex of the program's name. The previous case's process may still be letting go of
// its own for a moment after it ended (Wine closes its handles after the process is gone), so
// an existing one is waited out for a while before it counts as a running instance.
HANDLE create_new_program_mutex(SECURITY_ATTRIBUTES* attributes = nullptr) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    HANDLE mutex = CreateMutexW(attributes, FALSE, L"Local\\QuellmarDesktopWorkspaceV1");
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
      return mutex;
    }
    CloseHandle(mutex);
    Sleep(50);
  }
  ADD_FAILURE() << "a Quellmar instance is running";
  return nullptr;
}

TEST(InstanceLockMutex, AMutexOfTheProgramsNameMadeElsewhereCountsAsHeld) {
  HANDLE other = create_new_program_mutex();
  ASSERT_NE(other, nullptr);
  auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_TRUE(std::holds_alternative<LockHeldElsewhere>(*attempt));
  CloseHandle(other);

  auto again = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*again));
}

TEST(InstanceLockMutex, AMutexThatCannotBeOpenedForFullAccessCountsAsHeld) {
  // As an instance running elevated, or as another user, leaves it for this one: everyone may wait
  // on it, nobody may do more.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE other = create_new_program_mutex(&attributes);
  LocalFree(descriptor);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(CreateMutexW(nullptr, FALSE, L"Local\\QuellmarDesktopWorkspaceV1"), nullptr) << "full access was granted";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  auto attempt = acquire_instance_lock(INSTANCE_LOCK_NAME);
  ASSERT_TRUE(attempt.has_value()) << attempt.error();
  EXPECT_TRUE(std::holds_alternative<LockHeldElsewhere>(*attempt));
  CloseHandle(other);
}

TEST(InstanceLockMutex, ASecondProcessTakingTheProgramsLockSeesItHeld) {
  CloseHandle(create_new_program_mutex());  // waits out the previous case's mutex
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
