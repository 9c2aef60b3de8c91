// The interviewer as the command surface sees it: its state, the interview run, cancel and the
// provider status, with their records' JSON readers and writers.
#pragma once

#include "ai/ai_state.h"
#include "ai/records.h"
