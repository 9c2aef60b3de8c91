// The observation thread as setup starts it, beside commands on this thread.
#include <atomic>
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

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (invoke(*app, ai, "snapshot").ok && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(invoke(*app, ai, "snapshot").error(), "Workspace is busy.");
  EXPECT_EQ(invoke(*app, ai, "stop_observation").error(), "Workspace is busy.");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(calls->load(), 1) << "later cycles end at the poisoned lock";
  EXPECT_EQ(invoke(*app, ai, "import_brief", {{"json", testing::brief_json("b2")}}).error(), "Workspace is busy.");
}

TEST(ObservationThread, ACommandWaitsAtMostForOneCyclesWork) {
  testing::TempRoot root;
  auto app = testing::open_app(root.path());
  ai::AiState ai;
  testing::prepare(*app, ai, true);
  static constexpr auto SAMPLE_TIME = 600ms;
  SampleSource slow = [](const std::vector<std::string>&, bool) {
    std::this_thread::sleep_for(SAMPLE_TIME);
    return ForegroundSample{};
  };
  ASSERT_TRUE(setup_app(app, std::make_shared<NoWindow>(), false, slow).has_value());

  std::chrono::steady_clock::duration longest{};
  const auto end = std::chrono::steady_clock::now() + 3500ms;
  while (std::chrono::steady_clock::now() < end) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(invoke(*app, ai, "snapshot").ok);
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_GT(longest, 200ms) << "the commands did meet the thread's cycles";
  EXPECT_LT(longest, SAMPLE_TIME + 400ms) << "never longer than one cycle's work";
}

}  // namespace
}  // namespace quellmar
