// A value that can only be reached while its mutex is held, and that remembers
// when a holder left its scope by an exception (the value may then be half-changed).
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace quellmar {

// The lock was left by a holder that threw; the value is no longer trusted.
struct LockPoisoned {};

template <class T>
class Guarded {
 public:
  // Access to the value for as long as this object lives. Leaving its scope by an
  // exception poisons the Guarded for the rest of the run.
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Locked& operator=(Locked&&) = delete;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { release(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Lets go of the lock before the end of the scope (to keep a release order).
    void unlock() { release(); }

   private:
    friend class Guarded;
    Locked(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    void release() {
      if (owner_ == nullptr) {
        return;
      }
      if (std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;  // written under the mutex, read under it too
      }
      owner_ = nullptr;
      lock_.unlock();
    }

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the mutex is free. A poisoned Guarded releases the mutex at once
  // and reports LockPoisoned; the caller takes its failure road.
  [[nodiscard]] std::expected<Locked, LockPoisoned> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_) {
      return std::unexpected(LockPoisoned{});
    }
    return Locked(*this, std::move(held));
  }

  [[nodiscard]] bool is_poisoned() {
    std::scoped_lock held(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace quellmar
