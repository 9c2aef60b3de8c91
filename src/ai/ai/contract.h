// The interview contract: topics, limits, the answer schema sent to the local model, and the
// interviewer instructions cut from the embedded script module interview-contract.js.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_error.h"
#include "ai/records.h"

namespace quellmar::ai {

inline constexpr std::array<std::string_view, 7> TOPICS{"goal",    "apps",       "trigger",   "steps",
                                                        "success", "exceptions", "boundaries"};

// The same numbers as LIMITS in interview-contract.js; characters are Unicode scalar values.
namespace limits {
inline constexpr std::size_t TURNS = 64;
inline constexpr std::size_t TURN_TEXT = 4000;
inline constexpr std::size_t REQUEST_BYTES = 32768;
inline constexpr std::size_t RESPONSE_BYTES = 32768;
inline constexpr std::size_t MESSAGE = 1600;
inline constexpr std::size_t FACTS = 24;
inline constexpr std::size_t FACT_TEXT = 600;
inline constexpr std::size_t SOURCE_IDS = 8;
inline constexpr std::size_t QUESTIONS = 3;
inline constexpr std::size_t PROMPT = 400;
inline constexpr std::size_t REASON = 240;
inline constexpr std::size_t UNKNOWNS = 24;
inline constexpr std::size_t UNKNOWN = 320;
}  // namespace limits

// The embedded text of interview-contract.js, byte for byte.
[[nodiscard]] std::string_view interview_contract();

// The instructions: the text between "export const INTERVIEW_INSTRUCTIONS = `" and the first "`;"
// after it, unchanged (a view into the contract text).
[[nodiscard]] std::expected<std::string_view, AiError> interview_instructions();
[[nodiscard]] std::expected<std::string_view, AiError> interview_instructions_from(std::string_view contract);

[[nodiscard]] nlohmann::json bounded_string_schema(std::int32_t max_length);
// The answer schema for one request, its source ids limited to the ids of the user turns.
[[nodiscard]] nlohmann::json response_schema(const std::vector<Turn>& turns);

}  // namespace quellmar::ai
