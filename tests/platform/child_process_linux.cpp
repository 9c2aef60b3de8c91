#include <spawn.h>
#include <sys/wait.h>

#include "child_process.h"

extern char** environ;

namespace quellmar::test {

std::filesystem::path program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string path = program.string();
  std::vector<std::string> owned = args;
  std::vector<char*> argv{path.data()};
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quellmar::test
