// The stand-in for the named mutex: an exclusive flock on a lock file that only this user can reach,
// in $XDG_RUNTIME_DIR, else in the temp folder with the user id in its name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"
#include "platform/instance_lock.h"

namespace quellmar {
namespace {

std::string file_name_part(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    out.push_back(plain ? c : '_');
  }
  return out;
}

std::expected<std::filesystem::path, std::string> lock_file_path(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / ("quellmar-" + file_name_part(name) + ".lock");
  }
  auto temp = temp_folder();
  if (!temp) return std::unexpected(std::string(INSTANCE_LOCK_ERROR));
  return *temp / ("quellmar-" + std::to_string(geteuid()) + "-" + file_name_part(name) + ".lock");
}

}  // namespace

std::expected<LockAttempt, std::string> acquire_instance_lock(std::string_view name) {
  const auto path = lock_file_path(name);
  if (!path) return std::unexpected(path.error());
  // No symlinks, and a file of this user's own: in a shared temp folder anyone may have made it first.
  const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(INSTANCE_LOCK_ERROR));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return std::unexpected(std::string(INSTANCE_LOCK_ERROR));
  }
  int rc = 0;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return LockHeldElsewhere{};
    return std::unexpected(std::string(INSTANCE_LOCK_ERROR));
  }
  return InstanceLock::adopt(fd);
}

void InstanceLock::release() {
  if (handle_ == NO_HANDLE) return;
  // Closing the only descriptor drops the flock; the file stays for the next start.
  close(static_cast<int>(handle_));
  handle_ = NO_HANDLE;
}

}  // namespace quellmar
