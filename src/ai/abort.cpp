/*
 * A cancel sets the shared flag and wakes any registered wait; each bounds check records the first
 * interruption, cancel or time-out, and keeps it.
 */
#include "ai/abort.h"

namespace quellmar::ai {

void AbortSignal::abort() {
  // Stored before the wake, so the woken waiter's acquire load already reads true.
  aborted_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (wake_) wake_(context_);
}

void AbortSignal::set_waker(WakeFn wake, void* context) {
  std::lock_guard lock(mutex_);
  wake_ = wake;
  context_ = context;
}

AbortPair make_abort_pair() {
  auto signal = std::make_shared<AbortSignal>();
  return {AbortHandle(signal), AbortRegistration(signal)};
}

bool RunBounds::check_aborted() {
  if (!interrupted_ && abort_->aborted()) interrupted_ = errors::CANCELLED;
  return interrupted_.has_value();
}

bool RunBounds::check_elapsed() {
  if (!interrupted_ && Clock::now() >= deadline_) interrupted_ = errors::TIMEOUT_INTERVIEW;
  return interrupted_.has_value();
}

}  // namespace quellmar::ai
