// Text at the Win32 border: UTF-8 inside, UTF-16 for the W functions, and the system's words for
// a failure.
#pragma once

#include <string>
#include <string_view>

namespace quellmar {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view text);

// The system's text for a failed call's HRESULT (a LONG), e.g. "Access is denied. (os error 5)".
// A Win32 error wrapped in an HRESULT reads by its own number; a code from GetLastError is given
// as HRESULT_FROM_WIN32(code).
[[nodiscard]] std::string system_text(long result);

}  // namespace quellmar
