/*
 * Replaces the C library's file functions inside this test program with extern "C" definitions of
 * the same names. Each one finds the next definition through dlsym(RTLD_NEXT), runs the hook of
 * the thread that set one, and passes the call on. Successful mkdir, fsync, rename and unlink
 * calls are then recorded when their path lies under the traced folder. Trace state is guarded by
 * trace_mutex and hook state by hook_mutex. The thread-local quiet counter keeps the file calls
 * made by the trace's own path work, or by the hook's action, from being counted or from
 * re-entering the hook.
 */
#include "os_call_trace_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdarg>
#include <thread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quellmar::testing {
namespace {

std::mutex trace_mutex;
// Set only between an OsCallTrace's constructor and destructor; record drops calls made while it
// is false.
bool tracing = false;
std::filesystem::path traced_folder;
std::vector<OsCall> traced;
// Atomic because rename reads it without a lock, on whichever thread renames.
std::atomic<bool> end_at_rename{false};

// The hook before each file call of one thread.
std::mutex hook_mutex;
// Empty when no BeforeFileCalls lives, so no thread id matches it and no call is counted.
std::optional<std::thread::id> hook_thread;
long hook_count = 0;
std::function<void(long)> hook_action;
// Above zero while the trace's own work (or the hook's action) runs on this thread: not counted.
thread_local int quiet = 0;
// Scoped guard that marks this thread's trace work as uncounted; the counter allows nesting.
struct Quiet {
  Quiet() { ++quiet; }
  ~Quiet() { --quiet; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// Counts a call that looks up a name (or flushes) and runs the hook's action before it.
void before_file_call() {
  // Checked before the lock, so file calls made from inside the trace or the action never wait on
  // hook_mutex.
  if (quiet > 0) return;
  std::function<void(long)> action;
  long call = 0;
  {
    std::lock_guard lock(hook_mutex);
    // Calls from any thread other than the one that built the hook are neither counted nor acted
    // on.
    if (hook_thread != std::this_thread::get_id()) return;
    call = ++hook_count;
    // Copied out, so the action runs after hook_mutex is released and count() or the destructor
    // are not held up meanwhile.
    action = hook_action;
  }
  Quiet own;
  action(call);
}

// The entry's path with its folder as the kernel names it (the entry itself may be a link), so
// that the record compares with the test's own paths.
std::filesystem::path absolute_of(const char* path) {
  // std::filesystem::absolute and weakly_canonical may make file calls of their own, which this
  // keeps out of the count.
  Quiet own;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(full.parent_path(), ec);
  // Only the folder is resolved, so a final link is named as itself and not as its target; if the
  // folder cannot be resolved, the unresolved absolute path is kept.
  return ec ? full : folder / full.filename();
}

std::filesystem::path path_of_descriptor(int fd) {
  Quiet own;
  if (fd == AT_FDCWD) return std::filesystem::current_path();
  char link[64];
  // /proc/self/fd/N links to the path the descriptor is open on. On failure the empty path is
  // returned, which record's prefix test then drops.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  return ec ? std::filesystem::path() : target;
}

void record(OsCall call) {
  std::lock_guard lock(trace_mutex);
  if (!tracing) return;
  // Compares path components, so /tmp/x keeps /tmp/x/a.json but drops /tmp/xy/a.json, where "xy"
  // differs from "x".
  const auto [end, rest] = std::mismatch(traced_folder.begin(), traced_folder.end(), call.path.begin(), call.path.end());
  if (end != traced_folder.end()) return;
  traced.push_back(std::move(call));
}

// The next definition of the call: the C library's, or a sanitizer's in front of it.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const OsCall& call) {
  out << call.name << " " << call.path.string();
  // Only a rename has a new name, so only renames print the arrow part.
  if (!call.to.empty()) out << " -> " << call.to.string();
  return out;
}

OsCallTrace::OsCallTrace(const std::filesystem::path& under) {
  std::lock_guard lock(trace_mutex);
  traced_folder = std::filesystem::weakly_canonical(under);
  // Starts each trace with an empty record; the destructor leaves the record in place.
  traced.clear();
  tracing = true;
}

OsCallTrace::~OsCallTrace() {
  std::lock_guard lock(trace_mutex);
  tracing = false;
}

std::vector<OsCall> OsCallTrace::calls() const {
  std::lock_guard lock(trace_mutex);
  // Returns a copy made under the lock, so the caller can read it while other threads keep
  // recording.
  return traced;
}

void end_process_at_next_rename() { end_at_rename = true; }

BeforeFileCalls::BeforeFileCalls(std::function<void(long)> action) {
  std::lock_guard lock(hook_mutex);
  // Only this thread's calls count from now on, numbered again from 1.
  hook_thread = std::this_thread::get_id();
  hook_count = 0;
  hook_action = std::move(action);
}

BeforeFileCalls::~BeforeFileCalls() {
  std::lock_guard lock(hook_mutex);
  hook_thread.reset();
  hook_action = nullptr;
}

long BeforeFileCalls::count() const {
  std::lock_guard lock(hook_mutex);
  return hook_count;
}

}  // namespace quellmar::testing

using quellmar::testing::absolute_of;
using quellmar::testing::before_file_call;
using quellmar::testing::end_at_rename;
using quellmar::testing::next;
using quellmar::testing::OsCall;
using quellmar::testing::path_of_descriptor;
using quellmar::testing::record;

// Taken over from the C library for this test program; each passes the call on and records it.
extern "C" {

namespace {

// The entry `path` names relative to the folder `dir` is open on, in full.
std::filesystem::path absolute_at(int dir, const char* path) {
  // An absolute path, or one relative to the working folder, ignores dir; otherwise the path is
  // joined to the folder dir is open on, without resolving it further.
  if (path[0] == '/' || dir == AT_FDCWD) return absolute_of(path);
  return path_of_descriptor(dir) / path;
}

// The mode argument, which only a call that may create a file has.
mode_t mode_argument(int flags, va_list args) {
  // O_TMPFILE shares bits with O_DIRECTORY, so the whole mask must match. The mode is read only
  // when the caller passed one, since reading an absent variadic argument is undefined.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

int open(const char* path, int flags, ...) {
  // Looked up once, on the first call, and kept for all later calls.
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_file_call();
  // The real open gets mode 0 when no file is created; open ignores the mode in that case.
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_file_call();
  return real(dir, path, flags, mode);
}

int stat(const char* path, struct stat* st) noexcept {
  static const auto real = next<int (*)(const char*, struct stat*)>("stat");
  before_file_call();
  return real(path, st);
}

int lstat(const char* path, struct stat* st) noexcept {
  static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
  before_file_call();
  return real(path, st);
}

char* realpath(const char* path, char* resolved) noexcept {
  static const auto real = next<char* (*)(const char*, char*)>("realpath");
  before_file_call();
  return real(path, resolved);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
  static const auto real = next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  before_file_call();
  return real(fd, name, value, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
  static const auto real = next<ssize_t (*)(const char*, const char*, void*, size_t)>("lgetxattr");
  before_file_call();
  return real(path, name, value, size);
}

int mkdir(const char* path, mode_t mode) noexcept {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  before_file_call();
  const int result = real(path, mode);
  // Only successful calls are recorded, so a test sees what really changed on disk.
  if (result == 0) record(OsCall{"mkdir", absolute_of(path), {}});
  return result;
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  before_file_call();
  const int result = real(fd);
  // The descriptor's path is read after the flush and names the file or folder that the descriptor
  // is open on.
  if (result == 0) record(OsCall{"fsync", path_of_descriptor(fd), {}});
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  // Checked before the hook and before the real rename. _exit runs no atexit handlers and flushes
  // no stdio, much as a kill would leave the process.
  if (end_at_rename) ::_exit(0);
  before_file_call();
  // Resolved before the call, while the source name still exists.
  const std::filesystem::path source = absolute_of(from);
  const int result = real(from, to);
  if (result == 0) record(OsCall{"rename", source, absolute_of(to)});
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (end_at_rename) ::_exit(0);
  before_file_call();
  const std::filesystem::path source = absolute_at(from_dir, from);
  const int result = real(from_dir, from, to_dir, to);
  // Recorded under the name "rename", like plain rename, so tests can match either form with one
  // OsCall.
  if (result == 0) record(OsCall{"rename", source, absolute_at(to_dir, to)});
  return result;
}

int unlink(const char* path) noexcept {
  static const auto real = next<int (*)(const char*)>("unlink");
  before_file_call();
  const std::filesystem::path name = absolute_of(path);
  const int result = real(path);
  if (result == 0) record(OsCall{"unlink", name, {}});
  return result;
}

int unlinkat(int dir, const char* path, int flags) noexcept {
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  before_file_call();
  const std::filesystem::path name = absolute_at(dir, path);
  const int result = real(dir, path, flags);
  // Recorded as "unlink" whatever the flags, including a folder removed through AT_REMOVEDIR.
  if (result == 0) record(OsCall{"unlink", name, {}});
  return result;
}

}  // extern "C"
