// Shared pieces of the interviewer's integration tests: a private data folder with ai-config.json,
// fake Ollama and interview service handlers, and sample requests and answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/records.h"
#include "fake_http_server.h"

namespace quellmar::ai::testing {

inline constexpr const char* TOKEN = "tok_3f9a8c7d6e5b4a39281706f5e4d3c2b1a0";  // 38 bytes
inline constexpr const char* RETENTION = "Interview text is kept for 30 days, then deleted.";

// A fresh LOCALAPPDATA for one test, with the service address pointed at `base_url`.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmar-ai-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    std::filesystem::create_directories(root_ / "Quellmar");
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  [[nodiscard]] std::filesystem::path config_path() const { return root_ / "Quellmar" / "ai-config.json"; }
  void write_config(const std::string& text) const { std::ofstream(config_path(), std::ios::binary) << text; }
  void write_token(const std::string& token) const { write_config(R"({"apiAccessToken":")" + token + "\"}"); }

 private:
  std::filesystem::path root_;
};

inline nlohmann::json health_reply() {
  return {{"configured", true}, {"provider", "OpenAI"}, {"model", "gpt-test"}, {"retention", RETENTION}};
}

inline nlohmann::json answer_json() {
  return {{"schemaVersion", 1},
          {"message", "Thanks, noted."},
          {"facts", {{{"topic", "goal"}, {"text", "Weekly sales report"}, {"sourceIds", {"u1"}}}}},
          {"questions", {{{"id", "q_apps"}, {"topic", "apps"}, {"prompt", "Which tools?"}, {"reason", "Scope."}}}},
          {"unknowns", {"trigger"}},
          {"readyForBrief", true}};
}

inline std::vector<Turn> sample_turns() {
  return {{"u1", "user", "I build the weekly sales report."},
          {"a2", "assistant", "Which tools do you use?"},
          {"u3", "user", "Excel and Outlook."}};
}

inline InterviewRequest local_request(std::optional<std::string> model = std::nullopt) {
  return InterviewRequest{1, "local", std::move(model), sample_turns(), std::nullopt};
}

inline InterviewRequest api_request() {
  SharingConsent consent{true, "Quellmar API", "OpenAI", RETENTION, sample_turns()};
  return InterviewRequest{1, "api", std::nullopt, sample_turns(), consent};
}

}  // namespace quellmar::ai::testing
