// Start-up of the desktop program: check mode or normal mode, the single-instance
// lock, the workspace folder and its load, the application state, and the shell
// with every handler, run on the main thread until the application ends.
#pragma once

#include <functional>
#include <string_view>

#include "ai/ai_state.h"
#include "main/sample_source.h"
#include "shell/assets.h"
#include "shell/shell.h"

namespace quellmar {

inline constexpr std::string_view QA_SMOKE_SWITCH = "--qa-smoke";
inline constexpr std::string_view ALREADY_OPEN =
    "Quellmar is already open. Use the existing window to review or stop observation.";
inline constexpr std::string_view NOT_STARTED = "Observation has not started.";
inline constexpr std::string_view START_FAILED = "Could not start Quellmar";

struct AppState;

struct StartupOptions {
  // The page the window shows.
  AssetTable page_files;
  // Calls answered before the application's commands; only test programs set it.
  Shell::CommandHandler extra_commands;
  // Only test programs set these: the observation thread's samples outside the check
  // mode (else the system's foreground), and a look at the application state once it
  // exists, before the window opens.
  SampleSource sample_source;
  std::function<void(AppState&)> state_ready;
  // Only test programs change it: the interviewer's settings (the program keeps the defaults).
  ai::AiSettings ai_settings;
};

// True when `arg` is exactly "--qa-smoke".
[[nodiscard]] bool is_qa_smoke_arg(std::string_view arg);

// Runs the program; every orderly end returns 0 (or the code the application asked
// to exit with). `argv[0]` counts among the arguments.
[[nodiscard]] int app_main(int argc, char** argv, const StartupOptions& options);

}  // namespace quellmar
