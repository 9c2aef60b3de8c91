// The SHA-256 of some bytes in standard base64, as a content security policy
// names a script ('sha256-...'), computed by each backend with its system's own
// hash (gtk/sha256_gtk.cpp: GLib, win32/sha256_win32.cpp: CNG).
#pragma once

#include <string>
#include <string_view>

namespace quellmar {

[[nodiscard]] std::string base64_sha256(std::string_view bytes);

}  // namespace quellmar
