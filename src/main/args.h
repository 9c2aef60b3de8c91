// Decoding of a command's named arguments, with the refusal texts the page shows.
// Nothing is converted: a value of the wrong JSON kind is refused.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmar {

// Reads the members of one call's arguments object, in the order the command
// decodes them. The first failure is kept as the refusal text.
class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  [[nodiscard]] std::expected<std::string, std::string> string(std::string_view key) const;
  [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view key) const;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  // Missing or null gives no value.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  // The raw member, for records that have a reader of their own; `read_error` turns
  // that reader's description into the refusal text.
  [[nodiscard]] std::expected<const nlohmann::json*, std::string> member(std::string_view key) const;
  [[nodiscard]] std::string refusal(std::string_view key, std::string_view cause) const;

 private:
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
  [[nodiscard]] std::string missing(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

// The JSON reader's description of a value of the wrong kind, for example
// `invalid type: string "true", expected a boolean`.
[[nodiscard]] std::string describe_invalid_type(const nlohmann::json& found, std::string_view expected);

}  // namespace quellmar
