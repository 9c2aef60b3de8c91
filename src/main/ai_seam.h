// Stand-in for the interviewer's state until the interviewer library exists: an
// empty in-flight slot that nothing can fill. Replaced by ai/ai_state.h.
#pragma once

namespace quellmar::ai {

class AiState {};

inline void cancel_interview(AiState&) {}

}  // namespace quellmar::ai
