// Linux implementation of core/os.h with POSIX calls, so every failure keeps its errno.
#include "core/os.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmar::os {
namespace {

std::unexpected<std::string> last_error() { return std::unexpected(error_text(errno)); }

// Closes the descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, for writes whose close may fail.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

std::string error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(error_text(ec.value()));
  return {};
}

std::expected<std::optional<std::uint64_t>, std::string> file_size(const std::filesystem::path& file) {
  struct stat st {};
  // The entry itself first: only a name that is not there at all is an absent file. A link is then
  // followed, and a target that is gone (a drive that is not mounted) is that target's error.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::uint64_t>{};
    return last_error();
  }
  if (S_ISLNK(st.st_mode) && ::stat(file.c_str(), &st) != 0) return last_error();
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(st.st_size)};
}

bool exists(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& file, std::size_t limit) {
  // Non-blocking, so a FIFO opens at once instead of waiting for a writer; no controlling terminal
  // from a device either. Only a regular file is read, and its kind is checked on the open file.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::unexpected(error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(error_text(ENOTSUP));
  // One byte past the limit tells the caller the file is too large; a file that grows while it is
  // read never takes more than that.
  const std::size_t wanted = limit + 1;
  std::string bytes(std::min<std::size_t>(wanted, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096),
                    '\0');
  std::size_t filled = 0;
  while (filled < wanted) {
    if (filled == bytes.size()) bytes.resize(std::min(wanted, bytes.size() * 2));
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

namespace {

// Writes every byte to the open file, flushes it when asked, and closes it.
std::expected<void, std::string> write_all(Fd& fd, std::string_view bytes, Durability durability) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (durability == Durability::flushed && ::fsync(fd.get()) != 0) return last_error();
  if (fd.close() != 0) return last_error();
  return {};
}

}  // namespace

std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes,
                                            Durability durability) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  return write_all(fd, bytes, durability);
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& file, std::string_view bytes,
                                                Durability durability) {
  // The name goes first, whatever holds it; a folder there refuses with its own text ("Is a
  // directory"). Exclusive creation then never opens anything that appeared in the meantime.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return last_error();
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  return write_all(fd, bytes, durability);
}

std::expected<std::filesystem::path, std::string> final_target(const std::filesystem::path& file) {
  struct stat st {};
  // No entry, or one that cannot be looked at: the caller works on the name and meets what is wrong.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  char* resolved = ::realpath(file.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  std::filesystem::path target(resolved);
  ::free(resolved);
  return target;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  // Make the new name durable. The rename has already happened, so a folder that
  // cannot be flushed is not reported as a failed replace: memory and disk agree.
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<void, std::string> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return last_error();
  return {};
}

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quellmar::os
