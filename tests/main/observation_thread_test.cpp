// The observation thread as setup starts it, beside commands on this thread.
#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "main/app_setup.h"

namespace quellmar {
namespace {

using namespace std::chrono_literals;
using testing::invoke;

struct NoWindow final : AppControl {
  void request_exit(int) override {}
  bool hide_window(std::string_view) override { return true; }
};

TEST(ObservationThread, AfterACycleThrowsEveryWorkspaceCommandIsBusyAndTheLoopSkips) {
  testing::TempRoot root;
  auto app = testing::open_app(root.path());
  ai::AiState ai;
  testing::prepare(*app, ai, true);
  auto calls = std::make_shared<std::atomic<int>>(0);
  SampleSource failing = [calls](const std::vector<std::string>&, bool) -> ForegroundSample {
    calls->fetch_add(1);
    throw std::runtime_error("the sampler failed while the workspace was locked");
  };
  ASSERT_TRUE(setup_app(app, std::make_shared<NoWindow>(), false, failing).has_value());

  const auto deadline = std::chrono::steady_clock::now() + 60s;  // ends only a failed run
  while (invoke(*app, ai, "snapshot").ok && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(invoke(*app, ai, "snapshot").error(), "Workspace is busy.");
  EXPECT_EQ(invoke(*app, ai, "stop_observation").error(), "Workspace is busy.");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(calls->load(), 1) << "later cycles end at the poisoned lock";
  EXPECT_EQ(invoke(*app, ai, "import_brief", {{"json", testing::brief_json("b2")}}).error(), "Workspace is busy.");
}

TEST(ObservationThread, ACommandWaitsForTheCycleUnderWayAndNotForTheThreadsSleep) {
  testing::TempRoot root;
  auto app = testing::open_app(root.path());
  ai::AiState ai;
  testing::prepare(*app, ai, true);
  // Each sample waits until the test lets that cycle go on, so the test knows when the thread
  // holds the workspace, however fast or slow the machine runs.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int opened = 0;
  };
  auto gate = std::make_shared<Gate>();
  SampleSource gated = [gate](const std::vector<std::string>&, bool) {
    std::unique_lock lock(gate->mutex);
    const int call = ++gate->entered;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->opened >= call; });
    return ForegroundSample{};
  };
  const auto open_up_to = [&](int call) {
    std::scoped_lock lock(gate->mutex);
    gate->opened = call;
    gate->changed.notify_all();
  };
  ASSERT_TRUE(setup_app(app, std::make_shared<NoWindow>(), false, gated).has_value());
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, 60s, [&] { return gate->entered >= 1; })) << "no cycle began";
  }

  auto snapshot = std::async(std::launch::async, [&] { return invoke(*app, ai, "snapshot").ok; });
  EXPECT_EQ(snapshot.wait_for(300ms), std::future_status::timeout) << "the cycle under way holds the workspace";
  open_up_to(1);
  // The second cycle stays shut: a thread that kept the workspace through its sleep would hold it
  // in that cycle for ever, and the command would never run.
  EXPECT_EQ(snapshot.wait_for(60s), std::future_status::ready) << "the command runs while the thread sleeps";
  const bool answered = snapshot.wait_for(0s) == std::future_status::ready;
  open_up_to(std::numeric_limits<int>::max());
  if (answered) {
    EXPECT_TRUE(snapshot.get());
  }
}

}  // namespace
}  // namespace quellmar
