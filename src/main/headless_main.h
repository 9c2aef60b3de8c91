// The headless test driver, apart from its entry point: each system hands over its command line in
// its own form (bytes here, UTF-16 on Windows), and the driver takes it as UTF-8.
#pragma once

#include <span>
#include <string>

namespace quellmar {

// `args` holds the whole command line, the program's own name first, each argument as UTF-8.
// Returns the exit code.
[[nodiscard]] int headless_main(std::span<const std::string> args);

}  // namespace quellmar
