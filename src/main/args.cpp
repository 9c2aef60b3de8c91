#include "main/args.h"

#include <cstdint>

namespace quellmar {

namespace {

std::string describe_found(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Kind::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Kind::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Kind::number_float:
      return "floating point `" + value.dump() + "`";
    case Kind::string:
      return "string " + value.dump();
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string describe_invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

const nlohmann::json* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) {
    return nullptr;
  }
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ArgReader::refusal(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(cause);
  return text;
}

std::string ArgReader::missing(std::string_view key) const {
  std::string cause = "command ";
  cause.append(command_).append(" missing required key ").append(key);
  return refusal(key, cause);
}

std::expected<const nlohmann::json*, std::string> ArgReader::member(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return std::unexpected(missing(key));
  }
  return value;
}

std::expected<std::string, std::string> ArgReader::string(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return std::unexpected(missing(key));
  }
  if (!value->is_string()) {
    return std::unexpected(refusal(key, describe_invalid_type(*value, "a string")));
  }
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> ArgReader::optional_string(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) {
    return std::optional<std::string>{};
  }
  if (!value->is_string()) {
    return std::unexpected(refusal(key, describe_invalid_type(*value, "a string")));
  }
  return std::optional<std::string>{value->get<std::string>()};
}

std::expected<bool, std::string> ArgReader::boolean(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return std::unexpected(missing(key));
  }
  if (!value->is_boolean()) {
    return std::unexpected(refusal(key, describe_invalid_type(*value, "a boolean")));
  }
  return value->get<bool>();
}

std::expected<std::vector<std::string>, std::string> ArgReader::strings(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return std::unexpected(missing(key));
  }
  if (!value->is_array()) {
    return std::unexpected(refusal(key, describe_invalid_type(*value, "a sequence")));
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) {
      return std::unexpected(refusal(key, describe_invalid_type(element, "a string")));
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace quellmar
