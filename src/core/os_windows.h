// What the Windows file services of core/os.h tell beyond that interface: how often they waited
// for another program to let go of a file, and the decisions they take on what the system answers,
// kept apart from the calls so that tests can check them where Wine answers differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quellmar::os {

// The waits of this process so far, every file service counted.
[[nodiscard]] std::uint64_t held_file_waits();

// What an attempt asked of the system. An open that creates or empties a file (CREATE_ALWAYS) is
// also refused, as access denied, by a file that is hidden or system, for as long as it stays so.
enum class HeldAttempt { create_always, other };

// Whether the system's refusal `code` of an attempt on an entry may go away by itself, so that the
// attempt is worth trying again. `attributes` are the entry's, looked at after the refusal (only
// consulted for access denied); INVALID_FILE_ATTRIBUTES with the look's own error in `look_error`.
[[nodiscard]] bool refusal_can_go_away(std::uint32_t code, HeldAttempt attempt, std::uint32_t attributes,
                                       std::uint32_t look_error);

// Whether an entry with these attributes, found at the name of a new file of our own, has its
// read-only, hidden and system attributes cleared before it is emptied and written: a file with any
// of them refuses the open for good. A folder, a link or no entry is left to the open.
[[nodiscard]] bool clear_before_replacing(std::uint32_t attributes);

// The GetFinalPathNameByHandleW flags to ask with after `refused_flags` were refused with `code`,
// starting from FILE_NAME_NORMALIZED | VOLUME_NAME_DOS; none when no other form is worth asking for.
// Only forms that CreateFileW and MoveFileExW open are ever named.
[[nodiscard]] std::optional<std::uint32_t> next_final_name_flags(std::uint32_t refused_flags, std::uint32_t code);

// What a save does when the system refuses, with `code`, to tell the access list of the file it
// replaces or to give that list to the new file. A volume that keeps no access lists (FAT, some
// network shares) saves as it always did; any other refusal fails the save rather than leave the
// new file readable by whoever its folder lets read.
enum class AccessRefusal { save_without_it, fail_the_save };
[[nodiscard]] AccessRefusal access_refusal(std::uint32_t code);

// The path made full and in the \\?\ form (\\?\UNC\ for a share), as a rename by handle needs it;
// a path already in that form, or in the \\.\ form, unchanged.
[[nodiscard]] std::wstring full_long_form(const std::wstring& path);

}  // namespace quellmar::os
