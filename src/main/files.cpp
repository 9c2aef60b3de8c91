#include "main/files.h"

namespace quellmar {

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file, std::string_view bytes,
                                                      os::PendingName naming) {
  // Flushed, as a power loss after the answer must find the new file in place.
  auto pending = os::write_pending_file(file, bytes, naming);
  if (!pending) return std::unexpected(pending.error());
  auto moved = os::replace_file(*pending, file);
  if (!moved) static_cast<void>(os::remove_file(*pending));
  return moved;
}

}  // namespace quellmar
