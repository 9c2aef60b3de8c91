#include "ai/validation.h"

#include <algorithm>
#include <set>

#include "ai/contract.h"
#include "ai/unicode.h"

namespace quellmar::ai {
namespace {

bool is_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_topic(std::string_view text) { return std::find(TOPICS.begin(), TOPICS.end(), text) != TOPICS.end(); }

std::set<std::string_view> user_turn_ids(const std::vector<Turn>& turns) {
  std::set<std::string_view> ids;
  for (const Turn& turn : turns) {
    if (turn.role == "user") ids.insert(turn.id);
  }
  return ids;
}

// Two facts are the same when their topics match and their texts match once trimmed and lower-cased.
std::u32string fact_key(const Fact& fact) {
  auto text = unicode::decode_utf8(fact.text).value_or(std::u32string());
  std::u32string key;
  for (char c : fact.topic) key += static_cast<char32_t>(static_cast<unsigned char>(c));
  key += U'\0';
  key += unicode::to_lower(unicode::trim(text));
  return key;
}

std::expected<void, AiError> check_fact(const Fact& fact, const std::set<std::string_view>& user_ids,
                                        std::set<std::u32string>& keys) {
  const auto invalid = std::unexpected(AiError::invalid_model_output());
  if (!is_topic(fact.topic)) return invalid;
  if (!keys.insert(fact_key(fact)).second) return invalid;
  if (!is_valid_text(fact.text, limits::FACT_TEXT)) return invalid;
  if (fact.source_ids.empty() || fact.source_ids.size() > limits::SOURCE_IDS) return invalid;
  std::set<std::string_view> cited;
  for (const std::string& id : fact.source_ids) {
    if (!cited.insert(id).second) return invalid;
  }
  for (const std::string& id : fact.source_ids) {
    if (!user_ids.contains(id)) return invalid;
  }
  return {};
}

std::expected<void, AiError> check_question(const Question& question, const std::set<std::string_view>& turn_ids,
                                            std::set<std::string_view>& question_ids) {
  const auto invalid = std::unexpected(AiError::invalid_model_output());
  if (!is_valid_id(question.id)) return invalid;
  if (!question.id.starts_with("q_") || question.id.size() < 3) return invalid;
  if (turn_ids.contains(question.id)) return invalid;
  if (!question_ids.insert(question.id).second) return invalid;
  if (!is_topic(question.topic)) return invalid;
  if (!is_valid_text(question.prompt, limits::PROMPT)) return invalid;
  if (!is_valid_text(question.reason, limits::REASON)) return invalid;
  return {};
}

bool ready_for_brief(const InterviewResponse& response) {
  if (!response.unknowns.empty() || !response.questions.empty()) return false;
  return std::all_of(TOPICS.begin(), TOPICS.end(), [&](std::string_view topic) {
    return std::any_of(response.facts.begin(), response.facts.end(),
                       [&](const Fact& fact) { return fact.topic == topic; });
  });
}

}  // namespace

bool is_valid_text(std::string_view text, std::size_t max) {
  auto scalars = unicode::decode_utf8(text);
  if (!scalars) return false;
  if (unicode::trim(*scalars).empty()) return false;
  if (scalars->size() > max) return false;
  return std::none_of(scalars->begin(), scalars->end(), [](char32_t c) {
    return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0x7F;
  });
}

bool is_valid_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), is_id_byte);
}

std::expected<std::string, AiError> check_supported_model(const std::optional<std::string>& model) {
  if (!model) return std::string(DEFAULT_MODEL);
  if (std::find(SUPPORTED_MODELS.begin(), SUPPORTED_MODELS.end(), *model) == SUPPORTED_MODELS.end()) {
    return std::unexpected(errors::UNSUPPORTED_MODEL);
  }
  return *model;
}

nlohmann::json interview_payload(const std::vector<Turn>& turns) {
  nlohmann::json list = nlohmann::json::array();
  for (const Turn& turn : turns) list.push_back(to_json_value(turn));
  return nlohmann::json{{"schemaVersion", 1}, {"turns", std::move(list)}};
}

std::optional<std::string> compact_json_text(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::expected<void, AiError> validate_request(const InterviewRequest& request) {
  const auto invalid = std::unexpected(AiError::invalid_request());
  if (request.schema_version != 1) return invalid;
  if (request.mode != "api" && request.mode != "local") return invalid;
  if (request.turns.empty() || request.turns.size() > limits::TURNS) return invalid;
  std::set<std::string_view> ids;
  for (const Turn& turn : request.turns) {
    if (!is_valid_id(turn.id)) return invalid;
    if (!ids.insert(turn.id).second) return invalid;
    if (turn.role != "user" && turn.role != "assistant") return invalid;
    if (!is_valid_text(turn.text, limits::TURN_TEXT)) return invalid;
  }
  if (request.turns.back().role != "user") return invalid;
  auto payload = compact_json_text(interview_payload(request.turns));
  if (!payload || payload->size() > limits::REQUEST_BYTES) return invalid;
  if (request.mode == "local") {
    auto model = check_supported_model(request.model);
    if (!model) return std::unexpected(model.error());
  }
  return {};
}

std::expected<InterviewResponse, AiError> validate_response(const nlohmann::json& raw,
                                                            const std::vector<Turn>& turns) {
  const auto invalid = std::unexpected(AiError::invalid_model_output());
  auto text = compact_json_text(raw);
  if (!text || text->size() > limits::RESPONSE_BYTES) return invalid;
  auto read = read_interview_response(raw);
  if (!read) return invalid;
  InterviewResponse response = std::move(*read);
  if (response.schema_version != 1) return invalid;
  if (!is_valid_text(response.message, limits::MESSAGE)) return invalid;
  if (response.facts.size() > limits::FACTS) return invalid;
  if (response.questions.size() > limits::QUESTIONS) return invalid;
  if (response.unknowns.size() > limits::UNKNOWNS) return invalid;

  const auto user_ids = user_turn_ids(turns);
  std::set<std::u32string> fact_keys;
  for (const Fact& fact : response.facts) {
    if (!check_fact(fact, user_ids, fact_keys)) return invalid;
  }
  std::set<std::string_view> turn_ids;
  for (const Turn& turn : turns) turn_ids.insert(turn.id);
  std::set<std::string_view> question_ids;
  for (const Question& question : response.questions) {
    if (!check_question(question, turn_ids, question_ids)) return invalid;
  }
  for (const std::string& unknown : response.unknowns) {
    if (!is_valid_text(unknown, limits::UNKNOWN)) return invalid;
  }
  response.ready_for_brief = ready_for_brief(response);
  return response;
}

}  // namespace quellmar::ai
