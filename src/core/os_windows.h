// What the Windows file services of core/os.h tell beyond that interface: how often they waited
// for another program to let go of a file, and the decisions they take on what the system answers,
// kept apart from the calls so that tests can check them where Wine answers differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar::os {

// The waits of this process so far, every file service counted.
[[nodiscard]] std::uint64_t held_file_waits();

// Whether the system's refusal `code` of an attempt on an entry may go away by itself, so that the
// attempt is worth trying again. `attributes` are the entry's, looked at after the refusal (only
// consulted for access denied); INVALID_FILE_ATTRIBUTES with the look's own error in `look_error`.
[[nodiscard]] bool refusal_can_go_away(std::uint32_t code, std::uint32_t attributes,
                                       std::uint32_t look_error);

// Whether the system's refusal `code` of a delete that ignores read-only (with POSIX semantics) says
// it has no such delete (a system before Windows 10 1809, a file system or redirector without it),
// so that a leftover at the data folder's own pending name is removed as leftover_removal says.
[[nodiscard]] bool delete_flags_unsupported(std::uint32_t code);
// How that leftover, with these attributes and `links` names (0 where the system does not tell), is
// removed then without changing what another name of the same file keeps: a file that is not
// read-only is deleted as it is; a read-only one of one name has that attribute cleared first; a
// read-only one of more names is left alone, and the save takes a fresh name beside it.
enum class LeftoverRemoval { delete_it, clear_read_only_first, leave_it };
[[nodiscard]] LeftoverRemoval leftover_removal(std::uint32_t attributes, std::uint32_t links);

// Whether a save's folder name is one the system resolved (the \\?\ form that a link's final target
// has), so that the folder it opens must still have that name; any other name is resolved by the open.
[[nodiscard]] bool is_a_final_name(std::wstring_view name);
// Whether two final names of folders are the same, a trailing separator aside.
[[nodiscard]] bool same_folder_name(std::wstring_view a, std::wstring_view b);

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

// What the create that makes a save's pending file in its folder is given (the file's path, access,
// sharing, SECURITY_ATTRIBUTES, NtCreateFile's disposition and options), for a test to see; it
// answers 0 to let the create go on, or the code to refuse it with. Null for none.
using CreatePendingCall = std::uint32_t (*)(const wchar_t* name, std::uint32_t access, std::uint32_t share,
                                            void* security, std::uint32_t disposition, std::uint32_t options);
void watch_pending_creates(CreatePendingCall call);

// The path made full and in the \\?\ form (\\?\UNC\ for a share), as a rename by handle needs it;
// a path already in that form, or in the \\.\ form, unchanged.
[[nodiscard]] std::wstring full_long_form(const std::wstring& path);

}  // namespace quellmar::os
