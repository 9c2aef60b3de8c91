// The three interviewer commands as the dispatcher sees them. This is the one seam
// between the command surface and the interviewer: decoding and the task threads
// stay in the dispatcher, the work happens here.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/records.h"
#include "main/dispatch.h"

namespace quellmar {

// Each takes the call over and answers it exactly once. ai_status and ai_interview
// run on a thread of their own and decode their arguments there.
void ai_status_command(const ai::AiState& ai, CommandCall call);
void ai_interview_command(ai::AiState& ai, CommandCall call);
void ai_cancel_command(ai::AiState& ai, CommandCall call);

// The `request` argument of ai_interview read as an InterviewRequest, or the argument
// refusal text (ending with the reader's description of the first fault).
[[nodiscard]] std::expected<ai::InterviewRequest, std::string> decode_interview_request(const nlohmann::json& args);

}  // namespace quellmar
