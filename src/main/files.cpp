#include "main/files.h"

#include "core/os.h"

namespace quellmar {

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path pending = file;
  pending += ".pending";
  // Never through a link: the pending name may sit in a folder that others can write to
  // (the check's result goes to the temporary folder). Flushed, as a power loss after the answer
  // must find the new file in place, and as readable as the file it replaces.
  auto written = os::write_replacement(pending, bytes, file);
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
