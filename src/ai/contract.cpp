#include "ai/contract.h"

#include <string>

namespace quellmar::ai {

extern const char INTERVIEW_CONTRACT_BYTES[];
extern const std::size_t INTERVIEW_CONTRACT_SIZE;

namespace {
using json = nlohmann::json;

json topics_array() {
  json list = json::array();
  for (auto topic : TOPICS) list.push_back(topic);
  return list;
}

json string_schema(std::size_t max_length) {
  return bounded_string_schema(static_cast<std::int32_t>(max_length));
}
}  // namespace

std::string_view interview_contract() { return {INTERVIEW_CONTRACT_BYTES, INTERVIEW_CONTRACT_SIZE}; }

std::expected<std::string_view, AiError> interview_instructions_from(std::string_view contract) {
  constexpr std::string_view MARKER = "export const INTERVIEW_INSTRUCTIONS = `";
  auto start = contract.find(MARKER);
  if (start == std::string_view::npos) return std::unexpected(AiError::invalid_model_output());
  auto rest = contract.substr(start + MARKER.size());
  auto end = rest.find("`;");
  if (end == std::string_view::npos) return std::unexpected(AiError::invalid_model_output());
  return rest.substr(0, end);
}

std::expected<std::string_view, AiError> interview_instructions() {
  return interview_instructions_from(interview_contract());
}

json bounded_string_schema(std::int32_t max_length) {
  return json{{"type", "string"}, {"minLength", 1}, {"maxLength", max_length}};
}

json response_schema(const std::vector<Turn>& turns) {
  const json id = {{"type", "string"}, {"minLength", 1}, {"maxLength", 64}, {"pattern", "^[A-Za-z0-9_-]+$"}};
  const json topic = {{"type", "string"}, {"enum", topics_array()}};
  json question_id = id;
  question_id["pattern"] = "^q_[A-Za-z0-9_-]+$";

  json user_ids = json::array();
  for (const Turn& turn : turns) {
    if (turn.role == "user") user_ids.push_back(turn.id);
  }
  json source_id = id;
  source_id["enum"] = std::move(user_ids);

  json fact = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"topic", "text", "sourceIds"}},
      {"properties",
       {{"topic", topic},
        {"text", string_schema(limits::FACT_TEXT)},
        {"sourceIds",
         {{"type", "array"}, {"minItems", 1}, {"maxItems", limits::SOURCE_IDS}, {"items", source_id}}}}},
  };
  json question = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"id", "topic", "prompt", "reason"}},
      {"properties",
       {{"id", question_id},
        {"topic", topic},
        {"prompt", string_schema(limits::PROMPT)},
        {"reason", string_schema(limits::REASON)}}},
  };
  return json{
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"schemaVersion", "message", "facts", "questions", "unknowns", "readyForBrief"}},
      {"properties",
       {{"schemaVersion", {{"type", "integer"}, {"enum", {1}}}},
        {"message", string_schema(limits::MESSAGE)},
        {"facts", {{"type", "array"}, {"maxItems", limits::FACTS}, {"items", fact}}},
        {"questions", {{"type", "array"}, {"maxItems", limits::QUESTIONS}, {"items", question}}},
        {"unknowns",
         {{"type", "array"}, {"maxItems", limits::UNKNOWNS}, {"items", string_schema(limits::UNKNOWN)}}},
        {"readyForBrief", {{"type", "boolean"}}}}},
  };
}

}  // namespace quellmar::ai
