// Text at the Win32 border of the platform layer: UTF-8 inside, UTF-16 for the W functions.
#pragma once

#include <string>
#include <string_view>

namespace quellmar {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view text);

}  // namespace quellmar
