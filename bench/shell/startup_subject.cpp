// The real program for the start-up benchmark: start-up, shell and page as they
// ship. Prints "READY <monotonic ns>" when the page makes its first snapshot call,
// then answers it as always.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "main/startup.h"
#include "shell/page_files.h"

int main(int argc, char** argv) {
  quellmar::StartupOptions options;
  options.page_files = quellmar::PAGE_FILES;
  bool seen = false;
  options.extra_commands = [&seen](quellmar::ShellCall& call) {
    if (!seen && call.name == "snapshot") {
      seen = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("READY %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stdout);
    }
    return false;  // the application answers every call
  };
  int code = quellmar::app_main(argc, argv, options);
  std::fflush(nullptr);
  std::_Exit(code);
}
