// Shared test fixtures: a fresh workspace root on disk, the real application state
// opened from it, and command calls answered synchronously.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "main/ai_seam.h"
#include "main/app_state.h"
#include "main/dispatch.h"

namespace quellmar::testing {

// A folder of its own under the test temp folder, removed afterwards.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::shared_ptr<AppState> open_app(const std::filesystem::path& root, bool qa_mode = false);

// A brief that passes every check.
[[nodiscard]] std::string brief_json(const std::string& id = "brief-1", const std::string& title = "Weekly report");

[[nodiscard]] std::string read_file(const std::filesystem::path& file);

// Leaves the lock poisoned, as a holder that stopped with a fatal error leaves it.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("a holder failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

struct Reply {
  bool handled = false;
  bool ok = false;
  std::string text;  // the JSON text of the value
  [[nodiscard]] nlohmann::json value() const { return nlohmann::json::parse(text); }
  // The rejection text of a plain-text refusal.
  [[nodiscard]] std::string error() const { return ok ? std::string("<resolved>") : value().get<std::string>(); }
};

// Calls dispatch_invoke and waits for the one reply (tasks answer from other threads).
Reply invoke(AppState& app, ai::AiState& ai, const std::string& name,
             const nlohmann::json& args = nlohmann::json::object());

// A workspace with one imported brief and, when `start` is set, an active session
// allowing quellmar.exe; returns the session id (or "").
std::string prepare(AppState& app, ai::AiState& ai, bool start);

}  // namespace quellmar::testing
