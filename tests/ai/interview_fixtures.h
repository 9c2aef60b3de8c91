// Shared pieces of the interviewer's integration tests: a private data folder with ai-config.json,
// fake Ollama and interview service handlers, and sample requests and answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/ai_state.h"
#include "ai/records.h"
#include "fake_http_server.h"

namespace quellmar::ai::testing {

inline constexpr const char* TOKEN = "tok_3f9a8c7d6e5b4a39281706f5e4d3c2b1a0";  // 38 bytes
// The same text goes into health_reply and into api_request's consent, so the consent repeats the
// retention the health reply discloses.
inline constexpr const char* RETENTION = "Interview text is kept for 30 days, then deleted.";

// A fresh LOCALAPPDATA for one test, with the service address pointed at `base_url`.
class PrivateFolder {
 public:
  // mkdtemp fills in the XXXXXX of the pattern in place and creates a directory with a unique
  // name. LOCALAPPDATA is then overwritten so the code under test finds its data folder here. The
  // Quellmar subfolder is made up front so that write_config can open config_path() without
  // creating any parent.
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmar-ai-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    std::filesystem::create_directories(root_ / "Quellmar");
  }
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  [[nodiscard]] std::filesystem::path config_path() const { return root_ / "Quellmar" / "ai-config.json"; }
  // Binary mode writes the text byte for byte, with no newline translation. The temporary stream
  // is flushed and closed at the end of the statement, so the file is complete before the next
  // call.
  void write_config(const std::string& text) const { std::ofstream(config_path(), std::ios::binary) << text; }
  // The token is pasted between quotes without escaping. A token holding a quote or a backslash
  // would therefore not give the JSON text it seems to.
  void write_token(const std::string& token) const { write_config(R"({"apiAccessToken":")" + token + "\"}"); }

 private:
  std::filesystem::path root_;
};

inline nlohmann::json health_reply() {
  return {{"configured", true}, {"provider", "OpenAI"}, {"model", "gpt-test"}, {"retention", RETENTION}};
}

// A full interview answer that passes read_interview_response. Its one fact cites only "u1", which
// is a user turn of sample_turns.
inline nlohmann::json answer_json() {
  return {{"schemaVersion", 1},
          {"message", "Thanks, noted."},
          {"facts", {{{"topic", "goal"}, {"text", "Weekly sales report"}, {"sourceIds", {"u1"}}}}},
          {"questions", {{{"id", "q_apps"}, {"topic", "apps"}, {"prompt", "Which tools?"}, {"reason", "Scope."}}}},
          {"unknowns", {"trigger"}},
          {"readyForBrief", true}};
}

inline const std::string DIGEST = "sha256:" + std::string(64, 'a');

// A positive integer size and a 71-character digest satisfy the checks installed_model applies in
// ollama_test, so any supported name built here counts as installed.
inline nlohmann::json model_entry(const std::string& name) {
  return {{"name", name}, {"size", 3'000'000'000LL}, {"digest", DIGEST}};
}

// Shaped like a finished, non-streaming /api/chat reply (done true, done_reason "stop"), which is
// the only kind the local road accepts as an answer.
inline nlohmann::json chat_reply(const std::string& content) {
  return {{"model", "gemma4:e4b-it-q4_K_M"}, {"done", true}, {"done_reason", "stop"},
          {"message", {{"role", "assistant"}, {"content", content}}}};
}

// Tests use this for the chat reply to keep a run waiting in its chat request, so it holds the
// interview slot until it is cancelled or hits its deadline.
inline FakeReply never_answers() {
  FakeReply reply;
  reply.never = true;
  return reply;
}

// A fake Ollama with both supported models installed, on a free loopback port (or on `port`);
// the code under test is pointed at it through settings().
class FakeOllama {
 public:
  // Port 0 lets the server pick a free loopback port. server_ is declared after tags, show, mutex_
  // and chat_, so everything the handler reads exists before the server starts. That member order
  // must stay.
  explicit FakeOllama(std::uint16_t port = 0) : server_(handler(), {.port = port, .tls = false}) {}

  // Public so that tests can swap it or set a delay before the next request; it lists both
  // supported models.
  FakeReply tags = FakeReply::json(
      nlohmann::json{{"models", {model_entry("gemma4:e4b-it-q4_K_M"), model_entry("gemma4:e2b-it-qat")}}}.dump());
  // The details carry no remote_host or remote_model, so check_local_model treats the model as
  // local.
  FakeReply show = FakeReply::json(R"({"details":{"format":"gguf"}})");

  // The handler reads chat_ on the server's thread, so writes to it go through the same mutex.
  void set_chat(FakeReply reply) {
    std::lock_guard lock(mutex_);
    chat_ = std::move(reply);
  }
  [[nodiscard]] FakeHttpServer& server() { return server_; }
  [[nodiscard]] AiSettings settings() const { return AiSettings{.ollama_base_url = server_.base_url()}; }
  // Paths in the order the server logged the requests, for checking which calls a run made.
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests()) out.push_back(request.path);
    return out;
  }

 private:
  std::mutex mutex_;
  FakeReply chat_ = FakeReply::json(chat_reply(answer_json().dump()).dump());
  FakeHttpServer server_;

  // Each request gets a copy of the reply picked by its path. Every path other than /api/tags and
  // /api/show, /api/chat included, gets chat_.
  FakeHandler handler() {
    return [this](const FakeRequest& request) {
      std::lock_guard lock(mutex_);
      if (request.path == "/api/tags") return tags;
      if (request.path == "/api/show") return show;
      return chat_;
    };
  }
};

// Turns u1 and u3 are user turns and a2 is an assistant turn. The local road later allows only u1
// and u3 as evidence for facts.
inline std::vector<Turn> sample_turns() {
  return {{"u1", "user", "I build the weekly sales report."},
          {"a2", "assistant", "Which tools do you use?"},
          {"u3", "user", "Excel and Outlook."}};
}

// Schema version 1 in local mode with no consent. Leaving out the model lets the code under test
// choose one.
inline InterviewRequest local_request(std::optional<std::string> model = std::nullopt) {
  return InterviewRequest{1, "local", std::move(model), sample_turns(), std::nullopt};
}

// The consent's turns equal the request's turns, and its retention is RETENTION.
inline InterviewRequest api_request() {
  SharingConsent consent{true, "Quellmar API", "OpenAI", RETENTION, sample_turns()};
  return InterviewRequest{1, "api", std::nullopt, sample_turns(), consent};
}

}  // namespace quellmar::ai::testing
