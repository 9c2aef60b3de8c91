// Text at the shell's Win32 border: UTF-8 inside, UTF-16 for the W functions and the SDK.
#pragma once

#include <string>
#include <string_view>

#include "core/utf16.h"

namespace quellmar {

[[nodiscard]] inline std::wstring to_wide(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

[[nodiscard]] inline std::string to_utf8(std::wstring_view text) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace quellmar
