// quellmar-headless on Windows: a wide entry point (linked with -municode), since the narrow argv
// passes through the ANSI code page, which turns a name outside it into "?" or into another letter.
#include <string>
#include <string_view>
#include <vector>

#include "main/headless_main.h"
#include "platform/windows_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(quellmar::narrow(arg));
  }
  return quellmar::headless_main(args);
}
