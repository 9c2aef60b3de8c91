// The operating-system services the core uses: files, folders and random bytes.
// One implementation file per system (os_linux.cpp, os_windows.cpp). Error texts are
// the system's message followed by " (os error N)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellmar::os {

// "<system message> (os error N)".
[[nodiscard]] std::string error_text(int code);

// Creates the folder and every missing parent; an existing folder is no fault. Each folder it makes
// is flushed into its parent before it returns.
[[nodiscard]] std::expected<void, std::string> create_directories(const std::filesystem::path& dir);
// The size of the file, none when there is no entry of that name, else the error text. The entry
// itself is looked at first: a symbolic link whose target is missing or unreadable is an error,
// never an absent file.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> file_size(
    const std::filesystem::path& file);
// True when the entry's metadata can be read (it exists).
[[nodiscard]] bool exists(const std::filesystem::path& file);
// Reads a regular file, at most `limit` + 1 bytes of it, so a caller tells a file over its limit by
// the length. Opens without waiting (a FIFO never blocks) and refuses anything but a regular file:
// a folder with the system's "is a directory" text, any other kind (a FIFO, a device, a socket)
// with its "not supported" text.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& file,
                                                                std::size_t limit);

enum class Durability { plain, flushed };
// Creates the file or empties it, and writes every byte; with `flushed` the bytes are
// forced to the disk before it returns.
[[nodiscard]] std::expected<void, std::string> write_file(const std::filesystem::path& file,
                                                          std::string_view bytes,
                                                          Durability durability = Durability::plain);
// Creates the file as a new one of its own and writes every byte, as `write_file` does, but never
// through a link: a symbolic link (or a reparse point on Windows) that holds the name is removed,
// not opened, so whatever it points to stays as it was. On Linux any file that holds the name is
// removed first, which also keeps a second hard link to it unchanged. The new file is readable and
// writable by its user alone (on Windows: as its folder passes on to a new file).
[[nodiscard]] std::expected<void, std::string> write_new_file(const std::filesystem::path& file,
                                                              std::string_view bytes,
                                                              Durability durability = Durability::plain);
// `write_new_file`, flushed, for a file that is then moved onto `replaced`: on Linux it takes the
// permission bits of `replaced` and its owner and group where the process may set them (a group it
// may not set gets no rights); where `replaced` does not exist, it stays its user's alone. On
// Windows it takes the access list of `replaced` (protected or inheriting as that one is) before
// any byte is written, its owner being the process's user; a volume without access lists, no file
// at `replaced`, or a link there leaves it with what its folder passes on. Any other refusal to
// read or set the list fails the write with the system's text.
[[nodiscard]] std::expected<void, std::string> write_replacement(const std::filesystem::path& file,
                                                                 std::string_view bytes,
                                                                 const std::filesystem::path& replaced);
// The file that `file` finally names: `file` itself when it is no link or does not exist, else the
// end of its chain of links as an absolute path (relative link texts resolved where they stand).
// A link whose target is missing is an error, never taken for a file still to be made.
[[nodiscard]] std::expected<std::filesystem::path, std::string> final_target(const std::filesystem::path& file);
// Moves `from` onto `to`, replacing `to` in one step, then makes the rename itself
// durable (on Linux by flushing the folder).
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);
[[nodiscard]] std::expected<void, std::string> remove_file(const std::filesystem::path& file);

// Fills the buffer from the system's random source.
[[nodiscard]] std::expected<void, std::string> random_bytes(std::span<std::byte> out);

}  // namespace quellmar::os
