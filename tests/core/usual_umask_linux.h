// The usual umask (022), which leaves a plain new file readable by every account, for tests of
// who may read the files the program makes; the earlier one comes back at the end of the scope.
#pragma once

#include <sys/stat.h>

namespace quellmar::testing {

class UsualUmask {
 public:
  UsualUmask() : saved_(::umask(022)) {}
  ~UsualUmask() { ::umask(saved_); }
  UsualUmask(const UsualUmask&) = delete;
  UsualUmask& operator=(const UsualUmask&) = delete;

 private:
  mode_t saved_;
};

}  // namespace quellmar::testing
