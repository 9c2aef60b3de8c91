// Runs another program of the test build and waits for its exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quellmar::test {

// The folder of the running test program; helper programs are built beside it.
[[nodiscard]] std::filesystem::path program_folder();
// The exit code, or -1 when the program could not be started or did not end normally.
[[nodiscard]] int run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quellmar::test
