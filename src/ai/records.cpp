#include "ai/records.h"

#include "core/json_string.h"
#include "core/try.h"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace quellmar::ai {
namespace {

using json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

std::string_view kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::number_float:
      return "a floating-point number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    default:
      return "an unsupported value";
  }
}

std::string at(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::unexpected<std::string> fault(const std::string& path, std::string_view what) {
  return std::unexpected(path.empty() ? std::string(what) : path + ": " + std::string(what));
}

std::unexpected<std::string> mismatch(const std::string& path, std::string_view expected, const json& found) {
  return fault(path, "expected " + std::string(expected) + ", found " + std::string(kind_of(found)));
}

enum class UnknownKeys { refuse, skip };

// The object test every record starts with: an object, no key outside `keys` (unless skipped),
// and every key of `required` present.
std::expected<void, std::string> check_object(const json& value, const std::string& path,
                                              std::initializer_list<std::string_view> keys,
                                              std::initializer_list<std::string_view> required,
                                              UnknownKeys unknown = UnknownKeys::refuse) {
  if (!value.is_object()) return mismatch(path, "an object", value);
  if (unknown == UnknownKeys::refuse) {
    for (const auto& [key, _] : value.items()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) return fault(path, "unknown key `" + key + "`");
    }
  }
  for (std::string_view key : required) {
    if (!value.contains(key)) return fault(path, "missing key `" + std::string(key) + "`");
  }
  return {};
}

Read<std::string> text_at(const json& object, std::string_view key, const std::string& path) {
  const json& value = object.at(key);
  if (!value.is_string()) return mismatch(at(path, key), "a string", value);
  return value.get<std::string>();
}

Read<bool> boolean_at(const json& object, std::string_view key, const std::string& path) {
  const json& value = object.at(key);
  if (!value.is_boolean()) return mismatch(at(path, key), "a boolean", value);
  return value.get<bool>();
}

// 0 to 255 written as a plain integer; "1.0", "1e0", "-1" and "256" are refused.
Read<std::uint8_t> u8_at(const json& object, std::string_view key, const std::string& path) {
  const json& value = object.at(key);
  if (!value.is_number_integer()) return mismatch(at(path, key), "an unsigned 8-bit integer", value);
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    return fault(at(path, key), "negative integer for an unsigned 8-bit integer");
  }
  auto number = value.get<std::uint64_t>();
  if (number > 255) return fault(at(path, key), "integer out of range for an unsigned 8-bit integer");
  return static_cast<std::uint8_t>(number);
}

// Null reads as "not given" only where the caller allows it.
bool absent_or_null(const json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() || found->is_null();
}

template <class T, class ReadElement>
Read<std::vector<T>> list_at(const json& object, std::string_view key, const std::string& path,
                             ReadElement read_element) {
  const json& value = object.at(key);
  std::string list_path = at(path, key);
  if (!value.is_array()) return mismatch(list_path, "an array", value);
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto element = read_element(value[i], list_path + "[" + std::to_string(i) + "]");
    if (!element) return std::unexpected(std::move(element.error()));
    out.push_back(std::move(*element));
  }
  return out;
}

Read<std::string> read_text_value(const json& value, const std::string& path) {
  if (!value.is_string()) return mismatch(path, "a string", value);
  return value.get<std::string>();
}

Read<Turn> read_turn_at(const json& value, const std::string& path) {
  QUELLMAR_TRY(check_object(value, path, {"id", "role", "text"}, {"id", "role", "text"}));
  Turn turn;
  QUELLMAR_TRY_ASSIGN(turn.id, text_at(value, "id", path));
  QUELLMAR_TRY_ASSIGN(turn.role, text_at(value, "role", path));
  QUELLMAR_TRY_ASSIGN(turn.text, text_at(value, "text", path));
  return turn;
}

Read<Fact> read_fact_at(const json& value, const std::string& path) {
  QUELLMAR_TRY(check_object(value, path, {"topic", "text", "sourceIds"}, {"topic", "text", "sourceIds"}));
  Fact fact;
  QUELLMAR_TRY_ASSIGN(fact.topic, text_at(value, "topic", path));
  QUELLMAR_TRY_ASSIGN(fact.text, text_at(value, "text", path));
  QUELLMAR_TRY_ASSIGN(fact.source_ids, list_at<std::string>(value, "sourceIds", path, read_text_value));
  return fact;
}

Read<Question> read_question_at(const json& value, const std::string& path) {
  QUELLMAR_TRY(check_object(value, path, {"id", "topic", "prompt", "reason"}, {"id", "topic", "prompt", "reason"}));
  Question question;
  QUELLMAR_TRY_ASSIGN(question.id, text_at(value, "id", path));
  QUELLMAR_TRY_ASSIGN(question.topic, text_at(value, "topic", path));
  QUELLMAR_TRY_ASSIGN(question.prompt, text_at(value, "prompt", path));
  QUELLMAR_TRY_ASSIGN(question.reason, text_at(value, "reason", path));
  return question;
}

Read<SharingConsent> read_consent_at(const json& value, const std::string& path) {
  QUELLMAR_TRY(check_object(value, path, {"confirmed", "provider", "providerName", "retention", "turns"},
                            {"confirmed", "provider", "providerName", "retention", "turns"}));
  SharingConsent consent;
  QUELLMAR_TRY_ASSIGN(consent.confirmed, boolean_at(value, "confirmed", path));
  QUELLMAR_TRY_ASSIGN(consent.provider, text_at(value, "provider", path));
  QUELLMAR_TRY_ASSIGN(consent.provider_name, text_at(value, "providerName", path));
  QUELLMAR_TRY_ASSIGN(consent.retention, text_at(value, "retention", path));
  QUELLMAR_TRY_ASSIGN(consent.turns, list_at<Turn>(value, "turns", path, read_turn_at));
  return consent;
}

void append_text_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

template <class T, class Append>
void append_list(std::string& out, const std::vector<T>& items, Append append) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append(out, items[i]);
  }
  out += ']';
}

void append_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void append_turn(std::string& out, const Turn& turn) {
  out += '{';
  append_key(out, "id", true);
  append_json_string(out, turn.id);
  append_key(out, "role");
  append_json_string(out, turn.role);
  append_key(out, "text");
  append_json_string(out, turn.text);
  out += '}';
}

void append_fact(std::string& out, const Fact& fact) {
  out += '{';
  append_key(out, "topic", true);
  append_json_string(out, fact.topic);
  append_key(out, "text");
  append_json_string(out, fact.text);
  append_key(out, "sourceIds");
  append_text_list(out, fact.source_ids);
  out += '}';
}

void append_question(std::string& out, const Question& question) {
  out += '{';
  append_key(out, "id", true);
  append_json_string(out, question.id);
  append_key(out, "topic");
  append_json_string(out, question.topic);
  append_key(out, "prompt");
  append_json_string(out, question.prompt);
  append_key(out, "reason");
  append_json_string(out, question.reason);
  out += '}';
}

const char* boolean_text(bool value) { return value ? "true" : "false"; }

}  // namespace

Read<Turn> read_turn(const json& value) { return read_turn_at(value, ""); }
Read<Fact> read_fact(const json& value) { return read_fact_at(value, ""); }
Read<Question> read_question(const json& value) { return read_question_at(value, ""); }
Read<SharingConsent> read_sharing_consent(const json& value) { return read_consent_at(value, ""); }

Read<Health> read_health(const json& value) {
  const std::string path;
  QUELLMAR_TRY(check_object(value, path, {}, {"configured", "provider", "model", "retention"}, UnknownKeys::skip));
  Health health;
  QUELLMAR_TRY_ASSIGN(health.configured, boolean_at(value, "configured", path));
  QUELLMAR_TRY_ASSIGN(health.provider, text_at(value, "provider", path));
  QUELLMAR_TRY_ASSIGN(health.model, text_at(value, "model", path));
  QUELLMAR_TRY_ASSIGN(health.retention, text_at(value, "retention", path));
  return health;
}

Read<InterviewRequest> read_interview_request(const json& value) {
  const std::string path;
  QUELLMAR_TRY(check_object(value, path, {"schemaVersion", "mode", "model", "turns", "consent"},
                            {"schemaVersion", "mode", "turns"}));
  InterviewRequest request;
  QUELLMAR_TRY_ASSIGN(request.schema_version, u8_at(value, "schemaVersion", path));
  QUELLMAR_TRY_ASSIGN(request.mode, text_at(value, "mode", path));
  if (!absent_or_null(value, "model")) {
    QUELLMAR_TRY_ASSIGN(request.model, text_at(value, "model", path));
  }
  QUELLMAR_TRY_ASSIGN(request.turns, list_at<Turn>(value, "turns", path, read_turn_at));
  if (!absent_or_null(value, "consent")) {
    QUELLMAR_TRY_ASSIGN(request.consent, read_consent_at(value.at("consent"), "consent"));
  }
  return request;
}

Read<InterviewResponse> read_interview_response(const json& value) {
  const std::string path;
  QUELLMAR_TRY(check_object(value, path, {"schemaVersion", "message", "facts", "questions", "unknowns", "readyForBrief"},
                            {"schemaVersion", "message", "facts", "questions", "unknowns", "readyForBrief"}));
  InterviewResponse response;
  QUELLMAR_TRY_ASSIGN(response.schema_version, u8_at(value, "schemaVersion", path));
  QUELLMAR_TRY_ASSIGN(response.message, text_at(value, "message", path));
  QUELLMAR_TRY_ASSIGN(response.facts, list_at<Fact>(value, "facts", path, read_fact_at));
  QUELLMAR_TRY_ASSIGN(response.questions, list_at<Question>(value, "questions", path, read_question_at));
  QUELLMAR_TRY_ASSIGN(response.unknowns, list_at<std::string>(value, "unknowns", path, read_text_value));
  QUELLMAR_TRY_ASSIGN(response.ready_for_brief, boolean_at(value, "readyForBrief", path));
  return response;
}

Read<PrivateConfig> read_private_config(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("the file begins with a byte-order mark"));
  // The parsed document would keep only the last of two equal keys, so count them while parsing.
  bool repeated = false;
  std::set<std::string> seen;
  auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("the file is not one JSON document"));
  if (repeated) return std::unexpected(std::string("a key occurs twice"));
  const std::string path;
  QUELLMAR_TRY(check_object(value, path, {"apiAccessToken"}, {"apiAccessToken"}));
  PrivateConfig config;
  QUELLMAR_TRY_ASSIGN(config.api_access_token, text_at(value, "apiAccessToken", path));
  return config;
}

std::string to_json_text(const Turn& turn) {
  std::string out;
  append_turn(out, turn);
  return out;
}

std::string to_json_text(const std::vector<Turn>& turns) {
  std::string out;
  append_list(out, turns, append_turn);
  return out;
}

std::string to_json_text(const Fact& fact) {
  std::string out;
  append_fact(out, fact);
  return out;
}

std::string to_json_text(const Question& question) {
  std::string out;
  append_question(out, question);
  return out;
}

std::string to_json_text(const InterviewResponse& response) {
  std::string out = "{";
  append_key(out, "schemaVersion", true);
  out += std::to_string(response.schema_version);
  append_key(out, "message");
  append_json_string(out, response.message);
  append_key(out, "facts");
  append_list(out, response.facts, append_fact);
  append_key(out, "questions");
  append_list(out, response.questions, append_question);
  append_key(out, "unknowns");
  append_text_list(out, response.unknowns);
  append_key(out, "readyForBrief");
  out += boolean_text(response.ready_for_brief);
  out += '}';
  return out;
}

std::string to_json_text(const ProviderStatus& status) {
  std::string out = "{";
  append_key(out, "mode", true);
  append_json_string(out, status.mode);
  append_key(out, "available");
  out += boolean_text(status.available);
  append_key(out, "model");
  append_json_string(out, status.model);
  append_key(out, "models");
  append_text_list(out, status.models);
  append_key(out, "provider");
  append_json_string(out, status.provider);
  append_key(out, "providerName");
  append_json_string(out, status.provider_name);
  append_key(out, "retention");
  append_json_string(out, status.retention);
  append_key(out, "code");
  if (status.code) {
    append_json_string(out, *status.code);
  } else {
    out += "null";
  }
  append_key(out, "message");
  append_json_string(out, status.message);
  out += '}';
  return out;
}

std::string to_json_text(const AiError& error) {
  std::string out = "{";
  append_key(out, "code", true);
  append_json_string(out, error.code);
  append_key(out, "message");
  append_json_string(out, error.message);
  out += '}';
  return out;
}

nlohmann::json to_json_value(const Turn& turn) {
  return json{{"id", turn.id}, {"role", turn.role}, {"text", turn.text}};
}

AiError AiError::invalid_model_output() { return errors::INVALID_MODEL_OUTPUT; }
AiError AiError::invalid_request() { return errors::INVALID_REQUEST; }

}  // namespace quellmar::ai
