#include "main/files.h"

namespace quellmar {

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& file, std::string_view bytes,
                                                      os::PendingName naming) {
  auto folder = os::SaveFolder::open_for(file);
  if (!folder) return std::unexpected(folder.error());
  // Flushed, as a power loss after the answer must find the new file in place.
  auto pending = folder->write_pending(bytes, naming);
  if (!pending) return std::unexpected(pending.error());
  auto moved = folder->replace_target(*pending);
  if (!moved) static_cast<void>(folder->remove_pending(*pending));
  return moved;
}

}  // namespace quellmar
