// Linux implementation of core/os.h with POSIX calls, so every failure keeps its errno.
#include "core/os.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

namespace {

// Makes the entries of a folder durable: a new file's name, a rename, a folder made in it. Whatever
// was done in it has already happened, so a folder that cannot be flushed is no failure of that.
void flush_folder(const std::filesystem::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(error_text(EINVAL));
  std::filesystem::path wanted = dir.lexically_normal();
  if (!wanted.has_filename() && wanted.has_relative_path()) wanted = wanted.parent_path();  // "a/b/"
  // The levels that are missing, deepest first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path level = wanted;; level = level.parent_path()) {
    struct stat st {};
    if (::stat(level.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(error_text(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(level);
    if (!level.has_relative_path() || level.parent_path().empty()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (::mkdir(level->c_str(), 0777) == 0) continue;
    const int code = errno;
    struct stat st {};
    // Made by someone else in the meantime: what was asked for exists.
    if (code != EEXIST || ::stat(level->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected(error_text(code));
    }
  }
  // A new folder is only there after a power loss once its parent has reached the disk, and the
  // first save into it answers as soon as its own file has.
  for (const std::filesystem::path& level : missing) flush_folder(level.parent_path());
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

// The name goes first, whatever holds it; a folder there refuses with its own text ("Is a
// directory"). Exclusive creation then never opens anything that appeared in the meantime. Readable
// and writable by its user alone.
std::expected<int, std::string> create_own_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return last_error();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  return fd;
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
  auto created = create_own_file(file);
  if (!created) return std::unexpected(created.error());
  Fd fd(*created);
  return write_all(fd, bytes, durability);
}

std::expected<void, std::string> write_replacement(const std::filesystem::path& file, std::string_view bytes,
                                                   const std::filesystem::path& replaced) {
  // The entry that the move replaces, itself: a link there is replaced, not what it points to, and
  // passes on nothing.
  struct stat old {};
  if (::lstat(replaced.c_str(), &old) != 0 && errno != ENOENT) return last_error();
  const bool had_old = S_ISREG(old.st_mode);
  auto created = create_own_file(file);
  if (!created) return std::unexpected(created.error());
  Fd fd(*created);
  if (had_old) {
    // The owner can be handed on only by a process allowed to (root); the group where the process
    // is one of its members. A group that cannot be kept gets none of the old group's rights, so
    // nobody may read the new file who could not read the old one.
    mode_t mode = old.st_mode & 0777;
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(0070);
    }
    if (::fchmod(fd.get(), mode) != 0) return last_error();
  }
  return write_all(fd, bytes, Durability::flushed);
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
  // Make the new name durable. Not flushed, the rename is still done, so memory and disk agree.
  flush_folder(to.parent_path());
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
