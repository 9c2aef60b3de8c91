// What a held save folder is on every system: a handle and the target it was opened for. Opening,
// the steps inside it and letting it go are each system's own (os_<system>.cpp).
#include "core/os.h"

#include <utility>

namespace quellmar::os {

SaveFolder::SaveFolder(std::intptr_t handle, std::filesystem::path target)
    : handle_(handle), target_(std::move(target)) {}

SaveFolder::SaveFolder(SaveFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), target_(std::move(other.target_)) {}

// The folder this one held goes with `other`, which lets it go when it ends.
SaveFolder& SaveFolder::operator=(SaveFolder&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(target_, other.target_);
  return *this;
}

}  // namespace quellmar::os
