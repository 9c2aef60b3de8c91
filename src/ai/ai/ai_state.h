// The interviewer's public face for the application: its state (the single interview in flight),
// the interview run with its deadline and cancel, and the provider status check.
#pragma once

#include <atomic>
#include <memory>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/abort.h"
#include "ai/ai_error.h"
#include "ai/ollama.h"
#include "ai/records.h"

namespace quellmar::ai {

struct AiSettings {
  // One bound for the whole exchange, from the moment the slot is claimed.
  std::chrono::milliseconds interview_deadline{std::chrono::seconds(120)};
  // The program keeps the fixed address; test programs point it at a fake of their own.
  std::string ollama_base_url{OLLAMA_BASE_URL};
};

struct InFlightInterview {
  AbortHandle abort_handle;
  std::uint64_t request_id = 0;
};

namespace detail {
// The slot and the counter. Shared with every run that claimed it, so a run that is still winding
// down when the application ends never touches freed memory.
struct InterviewSlot {
  std::mutex mutex;
  bool poisoned = false;  // a holder failed inside the lock; the slot is unusable from then on
  std::optional<InFlightInterview> in_flight;
  std::atomic<std::uint64_t> next_request_id{0};
};
}  // namespace detail

// One per application. Its slot lock is held only inside begin, finish and cancel, never across a
// wait, and no other lock is ever taken while it is held.
class AiState {
 public:
  AiState() = default;
  explicit AiState(AiSettings settings) : settings_(std::move(settings)) {}
  AiState(const AiState&) = delete;
  AiState& operator=(const AiState&) = delete;

  // The body of ai_cancel: the same as cancel_interview(*this).
  void cancel();
  [[nodiscard]] const AiSettings& settings() const { return settings_; }
  [[nodiscard]] const std::shared_ptr<detail::InterviewSlot>& slot() const { return slot_; }

 private:
  AiSettings settings_;
  std::shared_ptr<detail::InterviewSlot> slot_ = std::make_shared<detail::InterviewSlot>();
};

struct InterviewTicket {
  std::uint64_t request_id = 0;
  AbortRegistration registration;
};

[[nodiscard]] std::expected<InterviewTicket, AiError> begin_interview(AiState& state);
void finish_interview(AiState& state, std::uint64_t request_id);
// Empties the slot at once and aborts the interview that held it, if any. Never fails.
void cancel_interview(AiState& state);

// One interview exchange: check, claim the slot, ask the chosen provider within the deadline, check
// the answer, free the slot. Blocks; the commands run it on a thread of its own.
[[nodiscard]] std::expected<InterviewResponse, AiError> run_interview(const InterviewRequest& request,
                                                                      AiState& state);
// The exchange itself, on the local road ("local") or the service road ("api").
[[nodiscard]] std::expected<InterviewResponse, AiError> fetch_interview_reply(const InterviewRequest& request,
                                                                              const AiSettings& settings,
                                                                              RunBounds& bounds);

// The body of ai_status: whether the provider of `mode` can be used now. Blocks (at most 5 seconds
// per request); shares nothing with a running interview.
[[nodiscard]] std::expected<ProviderStatus, AiError> provider_status(std::string_view mode,
                                                                     const std::optional<std::string>& model,
                                                                     const AiSettings& settings);

}  // namespace quellmar::ai
