// A record of the system calls that make files and folders durable or move them (mkdir, fsync,
// rename, unlink), made by this program while a trace lives, so a test can see that a write was
// flushed before its rename and a new folder into its parent. The calls are taken over in this test
// program alone, and passed on unchanged.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quellmar::testing {

struct OsCall {
  std::string name;            // "mkdir", "fsync", "rename" or "unlink"
  std::filesystem::path path;  // the entry named; for fsync the file or folder the descriptor is open on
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

// From now on the process ends (exit code 0) at its next rename, before the rename happens, as a
// power loss or a kill between a write and its move would leave it. For a child process.
void end_process_at_next_rename();

}  // namespace quellmar::testing
