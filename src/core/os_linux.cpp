// Linux implementation of core/os.h with POSIX calls, so every failure keeps its errno.
#include "core/os.h"

#include "core/path_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

namespace {

// The access lists a file or folder may carry, as the kernel keeps them.
constexpr const char* ACCESS_LIST = "system.posix_acl_access";
constexpr const char* DEFAULT_LIST = "system.posix_acl_default";

// Makes a folder just made its user's alone: a parent's default list gave it lists of its own (and
// would pass them on to what is made in it), and the umask may have taken the owner's bits.
std::expected<void, std::string> make_own(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  for (const char* list : {DEFAULT_LIST, ACCESS_LIST}) {
    if (::fremovexattr(fd.get(), list) != 0 && errno != ENODATA && errno != ENOTSUP) return last_error();
  }
  if (::fchmod(fd.get(), 0700) != 0) return last_error();
  return {};
}

// Makes `dir` after its missing parents, noting each folder it made. The parent is the name's own
// (`sym/..` for `sym/../ws`), so the system resolves it as it resolves the whole name: after a link,
// ".." is the parent of where the link leads.
std::expected<void, std::string> make_levels(const std::filesystem::path& dir, std::vector<std::filesystem::path>& made) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return std::unexpected(error_text(ENOTDIR));
    return {};
  }
  if (errno != ENOENT) return last_error();
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto parents = make_levels(parent, made); !parents) return parents;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) {
    made.push_back(dir);
    return make_own(dir);
  }
  const int code = errno;
  // Made by someone else in the meantime (or named twice, "a/b/" after "a/b"): what was asked for exists.
  if (code != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(error_text(code));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> create_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected(error_text(EINVAL));
  std::vector<std::filesystem::path> made;
  if (auto levels = make_levels(dir, made); !levels) return levels;
  // A new folder is only there after a power loss once its parent has reached the disk, and the
  // first save into it answers as soon as its own file has.
  for (const std::filesystem::path& level : made) flush_folder(level.parent_path());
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

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

// Writes every byte to the open file, forces them to the disk and closes it.
std::expected<void, std::string> write_all(Fd& fd, std::string_view bytes) {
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
  if (::fsync(fd.get()) != 0) return last_error();
  if (fd.close() != 0) return last_error();
  return {};
}

// Creates the pending file for `target` in the folder `dir`, readable and writable by its user alone
// until its access is given. Exclusive and never through a link: O_EXCL refuses any entry at the
// name, a dangling link included. The data folder's own name goes first, whatever holds it (a folder
// there refuses with its own text); a fresh name that is taken is left to whoever took it.
std::expected<std::pair<int, std::filesystem::path>, std::string> create_pending(int dir,
                                                                                 const std::filesystem::path& target,
                                                                                 PendingName naming) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (naming == PendingName::own) {
    std::filesystem::path file = pending_path_for(target);
    const std::filesystem::path name = file.filename();
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
    const int fd = ::openat(dir, name.c_str(), FLAGS, 0600);
    if (fd < 0) return last_error();
    return std::pair{fd, std::move(file)};
  }
  for (int attempt = 0; attempt < FRESH_PENDING_NAME_TRIES; ++attempt) {
    std::uint64_t tag = 0;
    if (auto random = random_bytes(std::as_writable_bytes(std::span(&tag, 1))); !random) {
      return std::unexpected(random.error());
    }
    std::filesystem::path file = fresh_pending_path_for(target, tag);
    const int fd = ::openat(dir, file.filename().c_str(), FLAGS, 0600);
    if (fd >= 0) return std::pair{fd, std::move(file)};
    if (errno != EEXIST) return last_error();
  }
  return std::unexpected(error_text(EEXIST));
}

// What the file a save replaces hands on to the new one: only a regular file of the saving account
// hands on anything, its bits, its group and its access list if it has one.
struct HandedOn {
  mode_t mode;
  gid_t group;
  std::optional<std::string> list;
};

// All of it from one open of the entry `name` in `dir`, so the owner, the bits and the list are one
// file's whatever is renamed over the name meanwhile. The entry itself: a link there is replaced,
// not what it points to. Opened without waiting (a FIFO) and without becoming a terminal's.
std::optional<HandedOn> handed_on_by(int dir, const char* name) {
  Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat old {};
  if (fd.get() < 0 || ::fstat(fd.get(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  HandedOn handed{static_cast<mode_t>(old.st_mode & 0777), old.st_gid, std::nullopt};
  std::string list(128, '\0');
  for (;;) {
    const ssize_t n = ::fgetxattr(fd.get(), ACCESS_LIST, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<std::size_t>(n));
      handed.list = std::move(list);
      return handed;
    }
    if (errno == ENODATA || errno == ENOTSUP) return handed;  // bits alone
    if (errno != ERANGE) return std::nullopt;                // a list that cannot be read is not handed on
    const ssize_t size = ::fgetxattr(fd.get(), ACCESS_LIST, nullptr, 0);
    if (size < 0) return std::nullopt;
    list.assign(static_cast<std::size_t>(size) + 1, '\0');
  }
}

// Gives the new file what `handed` allows, else leaves it its user's alone. A group it cannot carry
// would turn the old group's members into "others" of the new file, and a list it cannot carry
// would drop what the list denied: either way it stays 0600. A list the folder's default gave it
// never applied to the old file, so it goes before the bits are set (they set its mask).
std::expected<void, std::string> give_access(int fd, const std::optional<HandedOn>& handed) {
  bool carried = false;
  if (handed) {
    struct stat made {};
    carried = ::fstat(fd, &made) == 0 &&
              (made.st_gid == handed->group || ::fchown(fd, static_cast<uid_t>(-1), handed->group) == 0);
    if (carried && handed->list) {
      carried = ::fsetxattr(fd, ACCESS_LIST, handed->list->data(), handed->list->size(), 0) == 0;
    }
  }
  if (!carried || !handed->list) {
    if (::fremovexattr(fd, ACCESS_LIST) != 0 && errno != ENODATA && errno != ENOTSUP) return last_error();
  }
  if (::fchmod(fd, carried ? handed->mode : 0600) != 0) return last_error();
  return {};
}

// Opens the folder `resolved` (absolute, with no link and no "." or ".." in it) one name at a time
// from "/", following no link: the descriptor is then of the folder at that very path, whatever a
// link or a rename on the way might have sent a lookup of the whole name to. Read access where the
// folder gives it (its flush needs it), else a descriptor that only names it.
std::expected<int, std::string> open_resolved_folder(const std::filesystem::path& resolved) {
  constexpr int STEP = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::vector<std::filesystem::path> names;
  for (const std::filesystem::path& name : resolved.relative_path()) {
    if (!name.empty()) names.push_back(name);
  }
  if (names.empty()) {
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return fd;
  }
  int at = ::open("/", STEP);
  if (at < 0) return last_error();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* name = names[i].c_str();
    const bool last = i + 1 == names.size();
    int next = ::openat(at, name, last ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : STEP);
    if (next < 0 && last && errno == EACCES) next = ::openat(at, name, STEP);
    const int code = errno;
    ::close(at);
    if (next < 0) {
      // A name that was a folder when the path was resolved and is now a link, something else or gone.
      if (code == ELOOP || code == ENOTDIR || code == ENOENT) {
        return std::unexpected("the folder " + quoted_path(resolved) +
                               " changed while the save opened it (a folder on its path was renamed, removed or "
                               "replaced by a link): " +
                               error_text(code));
      }
      return std::unexpected(error_text(code));
    }
    at = next;
  }
  return at;
}

}  // namespace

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

// Made and moved in save_folder.cpp; only letting go of the folder is the system's own.
SaveFolder::~SaveFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<SaveFolder, std::string> SaveFolder::open_for(const std::filesystem::path& target) {
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(error_text(EISDIR));
  // The folder's name is resolved once, links and ".." as the system takes them; what is opened is
  // then the folder at that link-free path.
  const std::filesystem::path parent = target.parent_path();
  char* resolved = ::realpath(parent.empty() ? "." : parent.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  const std::filesystem::path folder(resolved);
  ::free(resolved);
  auto fd = open_resolved_folder(folder);
  if (!fd) return std::unexpected(fd.error());
  return SaveFolder(*fd, folder / name);
}

std::expected<std::filesystem::path, std::string> SaveFolder::write_pending(std::string_view bytes,
                                                                            PendingName naming) {
  const int dir = static_cast<int>(handle_);
  const std::optional<HandedOn> handed = handed_on_by(dir, target_.filename().c_str());
  auto created = create_pending(dir, target_, naming);
  if (!created) return std::unexpected(created.error());
  auto [descriptor, file] = std::move(*created);
  Fd fd(descriptor);
  auto written = give_access(fd.get(), handed);
  if (written) written = write_all(fd, bytes);
  if (!written) {
    // Only the file made here goes; the save's own error is the one reported.
    (void)::unlinkat(dir, file.filename().c_str(), 0);
    return std::unexpected(written.error());
  }
  return file;
}

std::expected<void, std::string> SaveFolder::replace_target(const std::filesystem::path& pending) {
  const int dir = static_cast<int>(handle_);
  if (::renameat(dir, pending.filename().c_str(), dir, target_.filename().c_str()) != 0) return last_error();
  // Make the new name durable. Not flushed, the rename is still done, so memory and disk agree; a
  // folder held without read access cannot be flushed.
  (void)::fsync(dir);
  return {};
}

std::expected<void, std::string> SaveFolder::remove_pending(const std::filesystem::path& pending) {
  if (::unlinkat(static_cast<int>(handle_), pending.filename().c_str(), 0) != 0) return last_error();
  return {};
}

}  // namespace quellmar::os
