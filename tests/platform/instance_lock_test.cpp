// The instance lock between real processes: the test holds it, a probe process tries to take it.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

#include "child_process.h"

namespace quellmar {
namespace {

constexpr int TOOK_IT = 0;
constexpr int HELD_ELSEWHERE = 1;

// Each test its own name, so parallel runs and a real instance stay out of each other's way.
std::string unique_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("Local\\QuellmarTest-") + info->name() + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

int probe(const std::string& name, const char* mode = nullptr) {
  std::vector<std::string> args{name};
  if (mode != nullptr) args.emplace_back(mode);
  return test::run_program(test::program_folder() / PROBE_NAME, args);
}

InstanceLock take(const std::string& name) {
  auto attempt = acquire_instance_lock(name);
  if (!attempt) throw std::runtime_error(attempt.error());
  if (!std::holds_alternative<InstanceLock>(*attempt)) throw std::runtime_error("held elsewhere");
  return std::get<InstanceLock>(std::move(*attempt));
}

TEST(InstanceLock, ASecondProcessSeesItHeldUntilItIsReleased) {
  const std::string name = unique_name();
  InstanceLock lock = take(name);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(probe(name), HELD_ELSEWHERE);
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(probe(name), TOOK_IT);
  EXPECT_TRUE(take(name).held());
}

TEST(InstanceLock, IsFreeAgainOnceItsHolderHasEndedWithoutReleasing) {
  const std::string name = unique_name();
  ASSERT_EQ(probe(name, "--crash"), TOOK_IT);
  EXPECT_TRUE(take(name).held());
}

TEST(InstanceLock, MovingKeepsItHeldAndDestructionReleasesIt) {
  const std::string name = unique_name();
  {
    InstanceLock moved;
    EXPECT_FALSE(moved.held());
    moved = take(name);
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(probe(name), HELD_ELSEWHERE);
  }
  EXPECT_EQ(probe(name), TOOK_IT);
}

TEST(InstanceLock, DifferentNamesAreDifferentLocks) {
  const std::string name = unique_name();
  InstanceLock lock = take(name);
  EXPECT_EQ(probe(name + "-other"), TOOK_IT);
}

}  // namespace
}  // namespace quellmar
