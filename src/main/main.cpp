// The desktop program's entry point.
#include <cstdio>
#include <cstdlib>

#include "main/startup.h"
#include "shell/page_files.h"

int main(int argc, char** argv) {
  quellmar::StartupOptions options;
  options.page_files = quellmar::PAGE_FILES;
  int code = quellmar::app_main(argc, argv, options);
  std::fflush(nullptr);
  // The observation and timer threads are detached and still hold the state: end
  // the process here, as a process ends on its own, instead of unwinding under them.
  std::_Exit(code);
}
