#include "main/app_setup.h"

#include <system_error>
#include <thread>

#include "core/sessions.h"
#include "main/ai_seam.h"
#include "main/check_mode.h"
#include "main/observation_loop.h"
#include "main/rollback.h"

namespace quellmar {

namespace {

constexpr std::string_view MAIN_WINDOW = "main";

template <class Body>
std::expected<void, std::string> start_detached(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("Could not start Quellmar: ") + error.what());
  }
}

}  // namespace

std::expected<void, std::string> setup_app(std::shared_ptr<AppState> app, std::shared_ptr<AppControl> control,
                                           bool qa_mode, SampleSource sampler) {
  auto started = start_detached([app, sampler = std::move(sampler)]() mutable {
    observation_loop(std::move(app), std::move(sampler));
  });
  if (!started || !qa_mode) {
    return started;
  }
  if (!control->hide_window(MAIN_WINDOW)) {
    return std::unexpected(std::string("Could not hide the window main."));
  }
  return start_detached([control]() mutable { qa_exit_timer(std::move(control)); });
}

void on_close_requested(AppState& app, ai::AiState& ai) {
  ai::cancel_interview(ai);  // takes and releases the interviewer's own lock first
  auto workspace = app.workspace.lock();
  if (!workspace) {
    return;
  }
  if (find_running_session(**workspace) != nullptr) {
    // A failure stays unreported: the next start marks the session interrupted.
    static_cast<void>(mutate_with_rollback(**workspace, [](Workspace& open) { return stop_session(open); }));
  }
}

}  // namespace quellmar
