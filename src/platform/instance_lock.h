// The single-instance lock of a logon session: on Windows a named mutex whose existence is the lock,
// here an exclusive flock on a per-user lock file. Either way the system drops it when the process ends.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace quellmar {

inline constexpr std::string_view INSTANCE_LOCK_NAME = "Local\\QuellmarDesktopWorkspaceV1";
inline constexpr std::string_view INSTANCE_LOCK_ERROR = "Could not acquire the Quellmar workspace lock.";

// A held lock; move-only. release() or destruction gives it up.
class InstanceLock {
 public:
  InstanceLock() = default;  // holds nothing
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  [[nodiscard]] bool held() const { return handle_ != NO_HANDLE; }
  void release();

  // For the per-system acquire only: takes over a mutex handle or a locked file descriptor.
  static InstanceLock adopt(std::intptr_t handle) { return InstanceLock(handle); }

 private:
  static constexpr std::intptr_t NO_HANDLE = -1;
  explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = NO_HANDLE;
};

// Another process of this user's session holds the lock.
struct LockHeldElsewhere {};

using LockAttempt = std::variant<InstanceLock, LockHeldElsewhere>;

// Takes the lock called `name` (INSTANCE_LOCK_NAME for the program). A lock that cannot be created at
// all is the error INSTANCE_LOCK_ERROR.
[[nodiscard]] std::expected<LockAttempt, std::string> acquire_instance_lock(std::string_view name);

}  // namespace quellmar
