#include "os_call_trace_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace quellmar::testing {
namespace {

std::mutex trace_mutex;
bool tracing = false;
std::filesystem::path traced_folder;
std::vector<OsCall> traced;
std::atomic<bool> end_at_rename{false};

// The entry's path with its folder as the kernel names it (the entry itself may be a link), so
// that the record compares with the test's own paths.
std::filesystem::path absolute_of(const char* path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(full.parent_path(), ec);
  return ec ? full : folder / full.filename();
}

std::filesystem::path path_of_descriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  return ec ? std::filesystem::path() : target;
}

void record(OsCall call) {
  std::lock_guard lock(trace_mutex);
  if (!tracing) return;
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
  if (!call.to.empty()) out << " -> " << call.to.string();
  return out;
}

OsCallTrace::OsCallTrace(const std::filesystem::path& under) {
  std::lock_guard lock(trace_mutex);
  traced_folder = std::filesystem::weakly_canonical(under);
  traced.clear();
  tracing = true;
}

OsCallTrace::~OsCallTrace() {
  std::lock_guard lock(trace_mutex);
  tracing = false;
}

std::vector<OsCall> OsCallTrace::calls() const {
  std::lock_guard lock(trace_mutex);
  return traced;
}

void end_process_at_next_rename() { end_at_rename = true; }

long OsCallTrace::index_of(const OsCall& call) const {
  const std::vector<OsCall> all = calls();
  const auto found = std::find(all.begin(), all.end(), call);
  return found == all.end() ? -1 : found - all.begin();
}

}  // namespace quellmar::testing

using quellmar::testing::absolute_of;
using quellmar::testing::end_at_rename;
using quellmar::testing::next;
using quellmar::testing::OsCall;
using quellmar::testing::path_of_descriptor;
using quellmar::testing::record;

// Taken over from the C library for this test program; each passes the call on and records it.
extern "C" {

int mkdir(const char* path, mode_t mode) noexcept {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  const int result = real(path, mode);
  if (result == 0) record(OsCall{"mkdir", absolute_of(path), {}});
  return result;
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  const int result = real(fd);
  if (result == 0) record(OsCall{"fsync", path_of_descriptor(fd), {}});
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (end_at_rename) ::_exit(0);
  const std::filesystem::path source = absolute_of(from);
  const int result = real(from, to);
  if (result == 0) record(OsCall{"rename", source, absolute_of(to)});
  return result;
}

int unlink(const char* path) noexcept {
  static const auto real = next<int (*)(const char*)>("unlink");
  const std::filesystem::path name = absolute_of(path);
  const int result = real(path);
  if (result == 0) record(OsCall{"unlink", name, {}});
  return result;
}

}  // extern "C"
