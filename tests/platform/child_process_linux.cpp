/*
 * Starts helper programs with posix_spawn, handing them this process's environment, and either
 * waits for their exit code or kills and reaps them when the RunningProgram goes. Both paths share
 * spawn, which returns -1 when the program could not start.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "child_process.h"

extern char** environ;

namespace quellmar::test {
namespace {

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string path = program.string();
  // argv needs mutable char pointers, so the arguments are copied and the copies outlive
  // posix_spawn; the program's own path is argv[0].
  std::vector<std::string> owned = args;
  std::vector<char*> argv{path.data()};
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

std::filesystem::path program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const pid_t pid = spawn(program, args);
  if (pid < 0) return -1;
  int status = 0;
  // A child ended by a signal, or a failed wait, gives -1 rather than a code.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const pid_t pid = spawn(program, args);
  if (pid < 0) throw std::runtime_error("could not start " + program.string());
  pid_ = static_cast<unsigned long>(pid);
}

RunningProgram::~RunningProgram() {
  // The waitpid after SIGKILL reaps the child, so no zombie is left behind.
  kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
}

}  // namespace quellmar::test
