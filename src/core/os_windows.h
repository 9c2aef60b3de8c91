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

// Whether the system's refusal `code` of an attempt on an entry may go away by itself, so that the
// attempt is worth trying again. `attributes` are the entry's, looked at after the refusal (only
// consulted for access denied); INVALID_FILE_ATTRIBUTES with the look's own error in `look_error`.
[[nodiscard]] bool refusal_can_go_away(std::uint32_t code, std::uint32_t attributes,
                                       std::uint32_t look_error);

// Whether an entry with these attributes, found at the data folder's own pending name (a leftover
// of an earlier save), has its read-only, hidden and system attributes cleared before it is removed:
// read-only refuses the removal for good, and none of them belongs to the next file. A folder, a
// link or no entry is left as it is.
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

// Whether a reparse point with this tag stands for another name (a symbolic link, a junction); one
// that does not (a cloud file's placeholder, a deduplicated file) is a file like any other.
[[nodiscard]] bool is_name_surrogate(std::uint32_t reparse_tag);
// Whether an entry with these attributes and reparse tag (0 where it could not be read) is taken for
// a link: a reparse point that stands for another name, or one whose kind cannot be told. The save
// follows it to its final target and never takes its access list.
[[nodiscard]] bool is_link(std::uint32_t attributes, std::uint32_t reparse_tag);

// What the file that a save replaces hands on to the new one, from what the system tells of it
// (its attributes, INVALID_FILE_ATTRIBUTES where there is none; its reparse tag; whether its owner is
// the saving account: its user, or the owner it gives new files; whether it has an access list at
// all): its access
// list only when it is a file, owned so, with a list; otherwise the new file is the saving
// account's alone.
enum class HandedOn { its_list, saver_alone };
[[nodiscard]] HandedOn handed_on(std::uint32_t attributes, std::uint32_t reparse_tag, bool owned_by_saver,
                                 bool has_list);

// The CreateFileW that makes a save's pending file (name, access, sharing, SECURITY_ATTRIBUTES,
// disposition, flags and attributes), for a test to see what it is given; null for the system's own.
using CreatePendingCall = void* (*)(const wchar_t* name, std::uint32_t access, std::uint32_t share, void* security,
                                    std::uint32_t disposition, std::uint32_t flags);
void watch_pending_creates(CreatePendingCall call);

// The path made full and in the \\?\ form (\\?\UNC\ for a share), as a rename by handle needs it;
// a path already in that form, or in the \\.\ form, unchanged.
[[nodiscard]] std::wstring full_long_form(const std::wstring& path);

}  // namespace quellmar::os
