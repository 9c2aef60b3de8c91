// A second process for the instance-lock tests.
//   lock_probe NAME          exit 0 when it took the lock (and released it), 1 when another holds it
//   lock_probe NAME --crash  take it and end without releasing, as a crashed program would
// Exit 2 is the lock's error.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/instance_lock.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  auto attempt = quellmar::acquire_instance_lock(argv[1]);
  if (!attempt) {
    std::fprintf(stderr, "%s\n", attempt.error().c_str());
    return 2;
  }
  if (std::holds_alternative<quellmar::LockHeldElsewhere>(*attempt)) return 1;
  if (argc > 2 && std::string_view(argv[2]) == "--crash") std::_Exit(0);
  return 0;
}
