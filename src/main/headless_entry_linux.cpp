// quellmar-headless on Linux: the arguments are bytes already, passed on as they are.
#include <string>
#include <vector>

#include "main/headless_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return quellmar::headless_main(args);
}
