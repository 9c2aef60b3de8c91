// Cancelling a running interview: a shared flag plus a wake-up of the request that waits on the
// network, so a cancel is seen at once rather than when the peer next sends something.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/ai_error.h"

namespace quellmar::ai {

class AbortSignal {
 public:
  // Sets the flag, then wakes whoever waits (the wake function runs under the signal's lock, so the
  // waiter cannot go away during it).
  void abort();
  [[nodiscard]] bool aborted() const { return aborted_.load(std::memory_order_acquire); }

  using WakeFn = void (*)(void* context);
  // The HTTP layer registers its wait while a request is in progress and clears it afterwards.
  void set_waker(WakeFn wake, void* context);

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  WakeFn wake_ = nullptr;
  void* context_ = nullptr;
};

// The side that cancels (kept in the in-flight slot).
class AbortHandle {
 public:
  explicit AbortHandle(std::shared_ptr<AbortSignal> signal) : signal_(std::move(signal)) {}
  void abort() const { signal_->abort(); }

 private:
  std::shared_ptr<AbortSignal> signal_;
};

// The side that is cancelled (kept by the running interview).
class AbortRegistration {
 public:
  explicit AbortRegistration(std::shared_ptr<AbortSignal> signal) : signal_(std::move(signal)) {}
  [[nodiscard]] const std::shared_ptr<AbortSignal>& signal() const { return signal_; }

 private:
  std::shared_ptr<AbortSignal> signal_;
};

struct AbortPair {
  AbortHandle handle;
  AbortRegistration registration;
};
[[nodiscard]] AbortPair make_abort_pair();

// What bounds one whole interview exchange: its cancel and its deadline. Every wait of its HTTP
// requests checks these when it wakes; once one of them has struck, the exchange ends with it.
class RunBounds {
 public:
  using Clock = std::chrono::steady_clock;
  RunBounds(std::shared_ptr<AbortSignal> abort, Clock::time_point deadline)
      : abort_(std::move(abort)), deadline_(deadline) {}

  [[nodiscard]] AbortSignal& signal() const { return *abort_; }
  [[nodiscard]] Clock::time_point deadline() const { return deadline_; }
  // Checked first at every wake-up; a hit is remembered.
  [[nodiscard]] bool check_aborted();
  // Checked after the inner work has had its chance to finish.
  [[nodiscard]] bool check_elapsed();
  // cancelled or the exchange's own time-out, once either has struck.
  [[nodiscard]] std::optional<AiError> interrupted() const { return interrupted_; }

 private:
  std::shared_ptr<AbortSignal> abort_;
  Clock::time_point deadline_;
  std::optional<AiError> interrupted_;
};

}  // namespace quellmar::ai
