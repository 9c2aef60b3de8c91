// The interviewer's JSON records: what the page, the local model, the interview service and the
// private setup file exchange with it. Readers are strict (unknown keys refused, except in Health);
// writers emit compact JSON with the keys in declaration order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_error.h"

namespace quellmar::ai {

struct Turn {
  std::string id;
  std::string role;
  std::string text;
  // Exact bytes of id, role and text: no trimming, no case folding.
  bool operator==(const Turn&) const = default;
};

struct Fact {
  std::string topic;
  std::string text;
  std::vector<std::string> source_ids;
  bool operator==(const Fact&) const = default;
};

struct Question {
  std::string id;
  std::string topic;
  std::string prompt;
  std::string reason;
  bool operator==(const Question&) const = default;
};

struct Health {
  bool configured = false;
  std::string provider;
  std::string model;
  std::string retention;
  bool operator==(const Health&) const = default;
};

struct PrivateConfig {
  std::string api_access_token;
};

struct SharingConsent {
  bool confirmed = false;
  std::string provider;
  std::string provider_name;
  std::string retention;
  std::vector<Turn> turns;
  bool operator==(const SharingConsent&) const = default;
};

struct InterviewRequest {
  std::uint8_t schema_version = 0;
  std::string mode;
  std::optional<std::string> model;
  std::vector<Turn> turns;
  std::optional<SharingConsent> consent;
  bool operator==(const InterviewRequest&) const = default;
};

struct InterviewResponse {
  std::uint8_t schema_version = 0;
  std::string message;
  std::vector<Fact> facts;
  std::vector<Question> questions;
  std::vector<std::string> unknowns;
  bool ready_for_brief = false;
  bool operator==(const InterviewResponse&) const = default;
};

struct ProviderStatus {
  std::string mode;
  bool available = false;
  std::string model;
  std::vector<std::string> models;
  std::string provider;
  std::string provider_name;
  std::string retention;
  std::optional<std::string> code;
  std::string message;
  bool operator==(const ProviderStatus&) const = default;
};

// Readers from an already parsed document. The error text describes the first fault, with the path
// of the value where it was found ("turns[1].role: expected a string").
[[nodiscard]] std::expected<Turn, std::string> read_turn(const nlohmann::json& value);
[[nodiscard]] std::expected<Fact, std::string> read_fact(const nlohmann::json& value);
[[nodiscard]] std::expected<Question, std::string> read_question(const nlohmann::json& value);
[[nodiscard]] std::expected<Health, std::string> read_health(const nlohmann::json& value);
[[nodiscard]] std::expected<SharingConsent, std::string> read_sharing_consent(const nlohmann::json& value);
[[nodiscard]] std::expected<InterviewRequest, std::string> read_interview_request(const nlohmann::json& value);
[[nodiscard]] std::expected<InterviewResponse, std::string> read_interview_response(const nlohmann::json& value);
// ai-config.json, read straight from the file's bytes: one object and white space, nothing else (no
// byte-order mark), and a repeated key is refused.
[[nodiscard]] std::expected<PrivateConfig, std::string> read_private_config(std::string_view text);

// Compact JSON text writers.
[[nodiscard]] std::string to_json_text(const Turn& turn);
[[nodiscard]] std::string to_json_text(const std::vector<Turn>& turns);
[[nodiscard]] std::string to_json_text(const Fact& fact);
[[nodiscard]] std::string to_json_text(const Question& question);
[[nodiscard]] std::string to_json_text(const InterviewResponse& response);
[[nodiscard]] std::string to_json_text(const ProviderStatus& status);
// The JSON value of a turn, for generic documents (the interview payload).
[[nodiscard]] nlohmann::json to_json_value(const Turn& turn);

}  // namespace quellmar::ai
