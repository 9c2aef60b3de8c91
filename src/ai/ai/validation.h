// The checks of an interview request before anything is sent, and of an answer before anything
// reaches the page. Pure functions: no state, no input or output.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_error.h"
#include "ai/records.h"

namespace quellmar::ai {

inline constexpr std::array<std::string_view, 2> SUPPORTED_MODELS{"gemma4:e4b-it-q4_K_M", "gemma4:e2b-it-qat"};
inline constexpr std::string_view DEFAULT_MODEL = SUPPORTED_MODELS[0];

// Not blank once trimmed, at most `max` characters, and no control character but tab, line feed
// and carriage return (U+007F counts as one; U+0080–U+009F do not).
[[nodiscard]] bool is_valid_text(std::string_view text, std::size_t max);
// 1 to 64 bytes of ASCII letters, digits, "_" and "-".
[[nodiscard]] bool is_valid_id(std::string_view text);

[[nodiscard]] std::expected<std::string, AiError> check_supported_model(const std::optional<std::string>& model);

// {"schemaVersion":1,"turns":[…]}: what the interview service receives.
[[nodiscard]] nlohmann::json interview_payload(const std::vector<Turn>& turns);
// Compact JSON text of a generic value, or nothing when it holds invalid UTF-8.
[[nodiscard]] std::optional<std::string> compact_json_text(const nlohmann::json& value);

[[nodiscard]] std::expected<void, AiError> validate_request(const InterviewRequest& request);
// Reads and checks an answer; readyForBrief is recomputed, the sent value discarded.
[[nodiscard]] std::expected<InterviewResponse, AiError> validate_response(const nlohmann::json& raw,
                                                                          const std::vector<Turn>& turns);

}  // namespace quellmar::ai
