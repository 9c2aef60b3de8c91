#include "main/files.h"

#include <type_traits>

#include "core/os.h"
#include "observer/utf16.h"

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

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(utf8_to_native<std::filesystem::path::string_type>(text));
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path pending = file;
  pending += ".pending";
  // Never through a link: the pending name may sit in a folder that others can write to
  // (the check's result goes to the temporary folder).
  auto written = os::write_new_file(pending, bytes);
  if (!written) {
    static_cast<void>(os::remove_file(pending));
    return written;
  }
  auto moved = os::replace_file(pending, file);
  if (!moved) {
    static_cast<void>(os::remove_file(pending));
  }
  return moved;
}

}  // namespace quellmar
