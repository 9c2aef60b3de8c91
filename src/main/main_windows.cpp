// The desktop program's entry point on Windows: a GUI program (no console window) that takes
// its command line as UTF-16, so that no argument passes through the ANSI code page.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "main/startup.h"
#include "platform/windows_text.h"
#include "shell/page_files.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
    for (int i = 0; i < count; ++i) {
      const std::wstring_view arg(wide[i]);
      args.push_back(quellmar::narrow(arg));
    }
    LocalFree(wide);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  quellmar::StartupOptions options;
  options.page_files = quellmar::PAGE_FILES;
  int code = quellmar::app_main(static_cast<int>(args.size()), argv.data(), options);
  std::fflush(nullptr);
  // The observation and timer threads are detached and still hold the state: end the process
  // here, as a process ends on its own, instead of unwinding under them.
  std::_Exit(code);
}
