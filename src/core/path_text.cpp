#include "core/path_text.h"

#include <type_traits>

#include "core/utf16.h"

namespace quellmar {

namespace {

// A template, so that only the branch of this system's path type is compiled.
template <class Native>
std::string native_to_utf8(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  } else {
    return to_valid_utf8(native);
  }
}

template <class Native>
Native utf8_to_native(std::string_view text) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    const std::u16string units = utf8_to_utf16(text);
    return Native(units.begin(), units.end());
  } else {
    return Native(text);
  }
}

}  // namespace

std::string path_to_text(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

std::string quoted_path(const std::filesystem::path& path) { return "\"" + path_to_text(path) + "\""; }

namespace {

std::filesystem::path pending_path_with(const std::filesystem::path& target, std::string_view mark) {
  std::filesystem::path name = target.stem();
  name += mark;
  name += target.extension();
  return target.parent_path() / name;
}

}  // namespace

std::filesystem::path pending_path_for(const std::filesystem::path& target) {
  return pending_path_with(target, ".pending");
}

namespace {

// Where a name of the system's own units may be cut at or before `at` without splitting a character:
// before a UTF-8 sequence's lead byte here, before a surrogate pair's first unit on Windows. Bytes
// that are no valid sequence may be split, so no more than one character's worth is given back.
template <class Native>
std::size_t cut_before_character(const Native& name, std::size_t at) {
  using Unit = typename Native::value_type;
  if (at >= name.size()) return name.size();
  if constexpr (sizeof(Unit) == 2) {
    const auto unit = static_cast<std::uint16_t>(name[at]);
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low && at > 0) {
      const auto before = static_cast<std::uint16_t>(name[at - 1]);
      if (before >= 0xD800 && before <= 0xDBFF) return at - 1;
    }
    return at;
  } else {
    std::size_t cut = at;
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
    while (cut > 0 && at - cut < 3 && continuation(cut)) --cut;
    return continuation(cut) ? at : cut;
  }
}

}  // namespace

std::filesystem::path fresh_pending_path_for(const std::filesystem::path& target, std::uint64_t tag) {
  using Native = std::filesystem::path::string_type;
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string mark = ".pending-";
  for (int shift = 60; shift >= 0; shift -= 4) mark += DIGITS[(tag >> shift) & 0xf];
  // A target whose name is near the limit gets a new file whose name is still one the system takes:
  // the stem gives way, the tag (which makes the name fresh) and the extension stay.
  const Native stem = target.stem().native();
  const Native rest = (std::filesystem::path(mark) += target.extension()).native();
  Native name = stem;
  if (stem.size() + rest.size() > MAX_NAME_UNITS) {
    const std::size_t room = rest.size() < MAX_NAME_UNITS ? MAX_NAME_UNITS - rest.size() : 0;
    name = stem.substr(0, cut_before_character(stem, room));
  }
  name += rest;
  // An extension that leaves no room for the tag is cut at its end instead.
  if (name.size() > MAX_NAME_UNITS) name.resize(cut_before_character(name, MAX_NAME_UNITS));
  return target.parent_path() / std::filesystem::path(name);
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(utf8_to_native<std::filesystem::path::string_type>(text));
}

}  // namespace quellmar
