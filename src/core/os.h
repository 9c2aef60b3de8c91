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
// is flushed into its parent before it returns. The name is the system's to resolve: ".." after a
// link is the parent of where the link leads, never taken away on the text.
[[nodiscard]] std::expected<void, std::string> create_directories(const std::filesystem::path& dir);
// The size of the file, none when there is no entry of that name, else the error text. The entry
// itself is looked at first: a symbolic link whose target is missing or unreadable is an error,
// never an absent file.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> file_size(
    const std::filesystem::path& file);
// True when the entry's metadata can be read (it exists).
[[nodiscard]] bool exists(const std::filesystem::path& file);
// True when the name, through any links, is a folder.
[[nodiscard]] bool is_folder(const std::filesystem::path& path);
// Reads a regular file, at most `limit` + 1 bytes of it, so a caller tells a file over its limit by
// the length. Opens without waiting (a FIFO never blocks) and refuses anything but a regular file:
// a folder with the system's "is a directory" text, any other kind (a FIFO, a device, a socket)
// with its "not supported" text.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& file,
                                                                std::size_t limit);

// How the new file of a save is named beside the file it is then moved onto.
enum class PendingName {
  // The data folder's own name ("<stem>.pending<ext>": workspace.pending.json, an export's): only
  // this program saves there, so whatever holds the name is a leftover of an earlier save of its
  // own. It is removed, never opened or emptied; a folder there refuses the save with its own text.
  own,
  // Beside a file in a folder that others write to (the final target of a linked workspace.json,
  // the shared temporary folder): a fresh name "<stem>.pending-<16 hex digits><ext>" that no entry
  // has, made exclusively. A name that is taken is left alone and another one tried.
  fresh,
};

// The folder that one save happens in, held from the moment it is resolved to the end of the save:
// every step (reading what the replaced file hands on, making the new file, the rename, removing
// the new file after a failure, the flush) is done inside it through its handle, whatever is
// renamed, swapped or linked on its path meanwhile. Its name is only for messages.
class SaveFolder {
 public:
  // Opens the folder that holds `target` and checks that the folder opened is the one its name
  // resolves to; if another one stands there by then, the text says so and nothing is changed.
  // `target` is a final target (os::final_target) or the data folder's own file. On Windows the
  // folder opened must still have the final name that a final target's folder was given, and nobody
  // may rename or remove it while it is held (its delete access is not shared). On Linux a caller
  // that resolved the target itself compares it with target(): where a folder on its path was
  // swapped between the two, they differ.
  [[nodiscard]] static std::expected<SaveFolder, std::string> open_for(const std::filesystem::path& target);

  SaveFolder(SaveFolder&& other) noexcept;
  SaveFolder& operator=(SaveFolder&& other) noexcept;
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;
  ~SaveFolder();

  // Writes every byte into a new file of its own in this folder, named after the target as `naming`
  // says, forces it to the disk, and gives back its path for replace_target. Never through a link:
  // a link that appears at the name is not followed.
  //
  // Who may read it, one rule on both systems: it belongs to the account that saves (no owner is
  // ever handed on, also as root or administrator). It takes the permission bits and access list of
  // the target only when the target is a file (not a folder, not a link) of that same account and,
  // on Linux, the new file carries its group; all of that is read from one open of the target in
  // this folder, and a target that cannot be opened so hands on nothing. Where the target has no
  // access list, a list that the folder's default gave the new file is removed before the bits are
  // set. Otherwise the new file is that account's alone: 0600 and no access list on Linux; on
  // Windows a protected list that grants that account alone. On Windows the list, with its
  // protection, is given in the security attributes of the create that makes the file, which is
  // shared with nobody until it is closed; a reparse point that is no name surrogate (a cloud file)
  // is a file here, not a link. A fresh name is shortened in its stem where it would pass the
  // system's limit for one name.
  //
  // A leftover at the data folder's own name goes without changing what it keeps: on Windows, where
  // it is another name of a file (a hard link), that file keeps its attributes; where the system
  // cannot delete a read-only file without clearing that, such a file is left and a fresh name taken.
  //
  // On failure the file it made, if any, is removed, and nothing else; the error is the system's text.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> write_pending(std::string_view bytes,
                                                                              PendingName naming);
  // Moves `pending` (made by write_pending) onto the target, replacing it in one step, then makes
  // the rename itself durable (on Linux by flushing the folder).
  [[nodiscard]] std::expected<void, std::string> replace_target(const std::filesystem::path& pending);
  // Removes `pending` (made by write_pending) after a failed replace.
  [[nodiscard]] std::expected<void, std::string> remove_pending(const std::filesystem::path& pending);

  // The target in the folder held, named as the folder's name was resolved when it was opened (on
  // Linux the path with no link in it).
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

 private:
  SaveFolder(std::intptr_t handle, std::filesystem::path target);
  // A descriptor on Linux, a HANDLE on Windows; -1 when there is none.
  std::intptr_t handle_ = -1;
  std::filesystem::path target_;
};

// The file that `file` finally names: `file` itself when it is no link or does not exist, else the
// end of its chain of links as an absolute path (relative link texts resolved where they stand).
// On Windows only a name surrogate (a symbolic link, a junction) is a link; a cloud file is itself.
// A link whose target is missing is an error, never taken for a file still to be made.
[[nodiscard]] std::expected<std::filesystem::path, std::string> final_target(const std::filesystem::path& file);
[[nodiscard]] std::expected<void, std::string> remove_file(const std::filesystem::path& file);

// Fills the buffer from the system's random source.
[[nodiscard]] std::expected<void, std::string> random_bytes(std::span<std::byte> out);

}  // namespace quellmar::os
