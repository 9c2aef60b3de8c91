// What the shell's state registry does on every toolkit.
#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"

namespace quellmar {

void* Shell::find_state(std::type_index kind) const {
  auto found = states_.find(kind);
  if (found == states_.end()) {
    std::fprintf(stderr, "quellmar: no state of kind %s is managed by the shell\n", kind.name());
    std::abort();
  }
  return found->second.state;
}

}  // namespace quellmar
