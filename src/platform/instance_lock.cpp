#include "platform/instance_lock.h"

#include <utility>

namespace quellmar {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, NO_HANDLE);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

}  // namespace quellmar
