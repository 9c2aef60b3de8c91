// The window thread's task queue: tasks from other threads run on the loop's thread in the order
// they came; once the queue is closed they are dropped, and what they hold goes without a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "shell/win32/ui_tasks_win32.h"
#include "wait_win32.h"

namespace quellmar {
namespace {

TEST(UiTaskQueue, RunsTasksFromOtherThreadsOnTheLoopsThreadInOrder) {
  auto queue = UiTaskQueue::create();
  ASSERT_TRUE(queue) << queue.error();
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<int> ran;
  std::vector<DWORD> threads;
  constexpr int COUNT = 200;
  std::thread poster([&, q = *queue] {
    for (int i = 0; i < COUNT; ++i) {
      q->post([&, i] {
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
      });
    }
  });
  ASSERT_TRUE(pump_until([&] { return ran.size() == COUNT; }));
  poster.join();
  for (int i = 0; i < COUNT; ++i) {
    EXPECT_EQ(ran[i], i);
    EXPECT_EQ(threads[i], loop_thread);
  }
  (*queue)->close();
}

TEST(UiTaskQueue, AClosedQueueDropsWhatWaitsAndWhatComesLater) {
  auto queue = UiTaskQueue::create();
  ASSERT_TRUE(queue) << queue.error();
  auto held = std::make_shared<int>(0);
  bool ran = false;
  (*queue)->post([held, &ran] { ran = true; });
  (*queue)->close();
  (*queue)->post([held, &ran] { ran = true; });
  EXPECT_EQ(held.use_count(), 1);  // both tasks, and what they held, are gone
  pump_messages();
  EXPECT_FALSE(ran);
}

// An unanswered reply answers as it goes, and its answer is posted to the same queue.
struct PostsOnItsWayOut {
  std::shared_ptr<UiTaskQueue> queue;
  std::shared_ptr<std::atomic<int>> gone;
  ~PostsOnItsWayOut() {
    queue->post([] {});
    ++*gone;
  }
};

TEST(UiTaskQueue, ATaskThatPostsAsItIsDroppedDoesNotHangTheClose) {
  auto queue = UiTaskQueue::create();
  ASSERT_TRUE(queue) << queue.error();
  auto gone = std::make_shared<std::atomic<int>>(0);
  auto holder = std::make_shared<PostsOnItsWayOut>();
  holder->queue = *queue;
  holder->gone = gone;
  (*queue)->post([holder] {});
  holder.reset();
  (*queue)->close();
  EXPECT_EQ(gone->load(), 1);
}

}  // namespace
}  // namespace quellmar
