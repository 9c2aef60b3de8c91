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

std::filesystem::path fresh_pending_path_for(const std::filesystem::path& target, std::uint64_t tag) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string mark = ".pending-";
  for (int shift = 60; shift >= 0; shift -= 4) mark += DIGITS[(tag >> shift) & 0xf];
  return pending_path_with(target, mark);
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(utf8_to_native<std::filesystem::path::string_type>(text));
}

}  // namespace quellmar
