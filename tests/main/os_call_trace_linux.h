// A record of the system calls that make files and folders durable or move them (mkdir, fsync,
// rename, unlink, also as the calls relative to a folder), made by this program while a trace lives,
// so a test can see that a write was flushed before its rename and a new folder into its parent; and
// a hook that does something of the test's own just before one of the calls that look up a name, to
// change the files between two steps. The calls are taken over in this test program alone, and
// passed on unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quellmar::testing {

struct OsCall {
  std::string name;            // "mkdir", "fsync", "rename" or "unlink" (renameat and unlinkat too)
  std::filesystem::path path;  // the entry named, in full; for fsync the file or folder the descriptor is open on
  std::filesystem::path to;    // rename's new name
  bool operator==(const OsCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const OsCall& call);

// Records the calls that succeed and name something under `under`, until it goes. One at a time.
class OsCallTrace {
 public:
  explicit OsCallTrace(const std::filesystem::path& under);
  ~OsCallTrace();
  OsCallTrace(const OsCallTrace&) = delete;
  OsCallTrace& operator=(const OsCallTrace&) = delete;
  [[nodiscard]] std::vector<OsCall> calls() const;
  // The place of the call in the record, or -1.
  [[nodiscard]] long index_of(const OsCall& call) const;
};

// While it lives, `action` runs just before each call that this thread makes of open, openat,
// stat, lstat, realpath, fgetxattr, lgetxattr, rename, renameat, unlink, unlinkat, mkdir and fsync,
// with the call's number (from 1). What `action` calls itself is not counted. One at a time.
class BeforeFileCalls {
 public:
  explicit BeforeFileCalls(std::function<void(long call)> action);
  ~BeforeFileCalls();
  BeforeFileCalls(const BeforeFileCalls&) = delete;
  BeforeFileCalls& operator=(const BeforeFileCalls&) = delete;
  // The calls counted so far.
  [[nodiscard]] long count() const;
};

// From now on the process ends (exit code 0) at its next rename, before the rename happens, as a
// power loss or a kill between a write and its move would leave it. For a child process.
void end_process_at_next_rename();

}  // namespace quellmar::testing
