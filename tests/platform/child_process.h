// Starts other programs of the test build: helper processes for tests that need a second process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quellmar::test {

// The folder of the running test program; helper programs are built beside it.
[[nodiscard]] std::filesystem::path program_folder();

// Runs the program to its end: its exit code, or -1 when it could not start or did not end normally.
[[nodiscard]] int run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// A program left running; ended (killed) and waited for on destruction.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();
  [[nodiscard]] unsigned long pid() const { return pid_; }

 private:
  unsigned long pid_ = 0;
  void* handle_ = nullptr;  // the process handle on Windows
};

}  // namespace quellmar::test
