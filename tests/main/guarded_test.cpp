#include "main/guarded.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quellmar {
namespace {

TEST(Guarded, GivesTheValueOnlyInsideTheLockedScopeAndKeepsChanges) {
  Guarded<std::vector<int>> numbers({1, 2});
  {
    auto locked = numbers.lock();
    ASSERT_TRUE(locked.has_value());
    (*locked)->push_back(3);
  }
  auto again = numbers.lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, (std::vector<int>{1, 2, 3}));
}

TEST(Guarded, AHolderLeavingByAnExceptionPoisonsItForEveryLaterTaker) {
  Guarded<int> value(1);
  EXPECT_THROW(
      {
        auto locked = value.lock();
        **locked = 2;
        throw std::runtime_error("fatal");
      },
      std::runtime_error);
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_FALSE(value.lock().has_value()) << "the mark stays for the rest of the run";
}

TEST(Guarded, AnExceptionThatDoesNotLeaveTheScopeDoesNotPoison) {
  Guarded<int> value(1);
  {
    auto locked = value.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(value.is_poisoned());
}

TEST(Guarded, TakingTheLockWhileUnwindingFromAnotherExceptionPoisonsOnlyWhenItsOwnScopeThrows) {
  Guarded<int> value(1);
  struct TakesLockInDestructor {
    Guarded<int>& guarded;
    ~TakesLockInDestructor() {
      auto locked = guarded.lock();  // entered during unwinding, left normally
      if (locked) {
        **locked = 5;
      }
    }
  };
  EXPECT_THROW(
      {
        TakesLockInDestructor holder{value};
        throw std::runtime_error("outer");
      },
      std::runtime_error);
  EXPECT_FALSE(value.is_poisoned());
}

TEST(Guarded, AnEarlyUnlockReleasesTheMutexForOtherThreads) {
  Guarded<int> value(0);
  auto locked = value.lock();
  ASSERT_TRUE(locked.has_value());
  locked->unlock();
  std::thread other([&] {
    auto mine = value.lock();
    ASSERT_TRUE(mine.has_value());
    **mine = 7;
  });
  other.join();
  EXPECT_EQ(**value.lock(), 7);
}

TEST(Guarded, SerialisesConcurrentChanges) {
  Guarded<long> total(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        ++**total.lock();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(**total.lock(), 40000);
}

}  // namespace
}  // namespace quellmar
