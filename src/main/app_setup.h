// The two handlers the shell runs on its main thread: the setup step once the event
// loop is ready, and the close request of a window.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "main/app_control.h"
#include "main/app_state.h"
#include "main/sample_source.h"

namespace quellmar {

namespace ai {
class AiState;
}

// Starts the observation thread; in check mode hides the window `main` and starts the
// exit timer. The threads share ownership of `app` and `control`, which therefore
// live until the process ends.
[[nodiscard]] std::expected<void, std::string> setup_app(std::shared_ptr<AppState> app,
                                                         std::shared_ptr<AppControl> control, bool qa_mode,
                                                         SampleSource sampler);

// For a window's close request: cancels the interview in flight, then stops and
// saves the running session under the rollback guard. Never prevents the close.
void on_close_requested(AppState& app, ai::AiState& ai);

}  // namespace quellmar
