#include "ai/unicode.h"

#include <algorithm>
#include <iterator>

namespace quellmar::ai::unicode {
namespace {

struct LowerPair {
  char32_t from;
  char32_t to;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

char32_t simple_lower(char32_t c) {
  auto it = std::lower_bound(std::begin(LOWER_PAIRS), std::end(LOWER_PAIRS), c,
                             [](const LowerPair& p, char32_t value) { return p.from < value; });
  return it != std::end(LOWER_PAIRS) && it->from == c ? it->to : c;
}

bool is_cased(char32_t c) { return in_ranges(CASED_RANGES, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(CASE_IGNORABLE_RANGES, c); }

// Skips case-ignorable characters and tells whether a cased one follows.
template <class It>
bool cased_after_ignorable(It begin, It end) {
  auto it = std::find_if_not(begin, end, is_case_ignorable);
  return it != end && is_cased(*it);
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out += static_cast<char32_t>(b0);
      ++i;
      continue;
    }
    std::size_t length;
    char32_t scalar;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, scalar = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, scalar = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, scalar = b0 & 0x07, minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      scalar = (scalar << 6) | (b & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
    out += scalar;
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string_view trim(std::u32string_view text) {
  auto first = std::find_if_not(text.begin(), text.end(), is_white_space);
  auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), is_white_space).base();
  return text.substr(static_cast<std::size_t>(first - text.begin()), static_cast<std::size_t>(last - first));
}

std::u32string to_lower(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\u0130') {  // the one unconditional multi-character lower-case mapping
      out += U"i\u0307";
    } else if (c == U'\u03A3') {
      bool final_sigma = cased_after_ignorable(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - i),
                                               text.rend()) &&
                         !cased_after_ignorable(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.end());
      out += final_sigma ? U'\u03C2' : U'\u03C3';
    } else {
      out += simple_lower(c);
    }
  }
  return out;
}

}  // namespace quellmar::ai::unicode
