#include "core/uuid.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/os.h"
#include "core/text.h"

namespace quellmar {
namespace {

constexpr char HEX[] = "0123456789abcdef";

std::string hyphenated(const std::array<unsigned char, 16>& bytes) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HEX[bytes[i] >> 4];
    text += HEX[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (!os::random_bytes(std::as_writable_bytes(std::span(bytes)))) {
    // The system's random source does not fail on any supported system; an id that
    // is not random would be worse than stopping.
    std::fputs("quellmar: the system's random source failed\n", stderr);
    std::abort();
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return hyphenated(bytes);
}

std::optional<std::string> parse_uuid_text(std::string_view text) {
  bool hyphens;
  if (text.size() == 32) {
    hyphens = false;
  } else if (text.size() == 36) {
    hyphens = true;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
    hyphens = true;
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    text = text.substr(9);
    hyphens = true;
  } else {
    return std::nullopt;
  }
  std::array<unsigned char, 16> bytes{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    int hi = hex_digit_value(text[pos]);
    int lo = hex_digit_value(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    pos += 2;
  }
  return hyphenated(bytes);
}

}  // namespace quellmar
