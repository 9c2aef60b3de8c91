// What the Windows file services of core/os.h tell beyond that interface: how often they waited
// for another program to let go of a file. Tests read it to tell a refusal that was waited out from
// one reported at once.
#pragma once

#include <cstdint>

namespace quellmar::os {

// The waits of this process so far, every file service counted.
[[nodiscard]] std::uint64_t held_file_waits();

}  // namespace quellmar::os
