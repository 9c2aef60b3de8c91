// Windows implementation of core/os.h's SaveFolder. The folder of the saved file is held by a handle
// from the moment its name is resolved to the end of the save, and every step names one entry of it
// relative to that handle (NtCreateFile with the folder as root directory; renames and removals of
// an open handle), so a folder renamed, swapped or linked on the path meanwhile never sends the file,
// or what the replaced file hands on, elsewhere.
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/os.h"
#include "core/os_windows.h"
#include "core/os_windows_files.h"
#include "core/path_text.h"

namespace quellmar::os {

using namespace detail;

namespace {

// The information classes and flags of Windows 10 1607 (rename with flags) and 1809 (a delete that
// ignores read-only), spelled out here because the cross compiler's headers hide or lack them.
constexpr auto FILE_DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto FILE_RENAME_INFORMATION_EX = static_cast<FILE_INFORMATION_CLASS>(65);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_IGNORE_READONLY_ATTRIBUTE = 0x10;
// Both rename classes take this shape; the plain one reads the first byte as "replace if exists".
struct RenameInfo {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  WCHAR file_name[1];
};

constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the save asks of its folder: to list it, make files in it (and so flush it) and open what is
// in it.
constexpr DWORD HELD_FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE;

HANDLE held(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The code CreateFileW gives for what NtCreateFile answered.
DWORD create_refusal(NTSTATUS status) {
  if (status == NAME_COLLISION) return ERROR_FILE_EXISTS;
  if (status == FILE_IS_A_DIRECTORY) return ERROR_ACCESS_DENIED;
  return RtlNtStatusToDosError(status);
}

// Opens (or, with FILE_CREATE, makes) the entry `name` of `folder`: one name, never a path, and a
// link at it is the link itself. 0, or the code CreateFileW would have given.
DWORD open_in(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG options, PSECURITY_DESCRIPTOR security, HANDLE& opened) {
  opened = INVALID_HANDLE_VALUE;
  if (name.empty() || name.size() > UNICODE_STRING_MAX_CHARS) return ERROR_INVALID_NAME;
  UNICODE_STRING text{};
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, security);
  IO_STATUS_BLOCK io{};
  HANDLE made = nullptr;
  const NTSTATUS status =
      NtCreateFile(&made, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return create_refusal(status);
  opened = made;
  return 0;
}

std::expected<FILE_ATTRIBUTE_TAG_INFO, DWORD> attributes_of(HANDLE entry) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &info, sizeof info)) return std::unexpected(GetLastError());
  if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) info.ReparseTag = 0;
  return info;
}

// As can_go_away, the entry looked at inside the folder.
bool can_go_away_in(HANDLE folder, const std::wstring& name, DWORD code) {
  if (code != ERROR_ACCESS_DENIED) return refusal_can_go_away(code, 0, 0);
  HANDLE opened = INVALID_HANDLE_VALUE;
  const DWORD looked =
      open_in(folder, name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr, opened);
  if (looked != 0) return refusal_can_go_away(code, INVALID_FILE_ATTRIBUTES, looked);
  Handle entry(opened);
  const auto info = attributes_of(entry.get());
  if (!info) return refusal_can_go_away(code, INVALID_FILE_ATTRIBUTES, info.error());
  return refusal_can_go_away(code, info->FileAttributes, 0);
}

template <class Attempt>
DWORD retry_in(HANDLE folder, const std::wstring& name, Attempt attempt) {
  return retry_while([&](DWORD code) { return can_go_away_in(folder, name, code); }, attempt);
}

// Renames the open file to `name` in `folder`, replacing what is there. `posix`: the old file leaves
// its name at once, even while another process has it open with delete sharing. Asked of the system
// directly, as some systems' SetFileInformationByHandle takes no root folder for a rename.
DWORD rename_in(HANDLE file, HANDLE folder, const std::wstring& name, bool posix) {
  const std::size_t name_bytes = name.size() * sizeof(WCHAR);
  std::vector<unsigned char> buffer(offsetof(RenameInfo, file_name) + name_bytes + sizeof(WCHAR), 0);
  auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
  info->flags = posix ? RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS : RENAME_REPLACE_IF_EXISTS;
  info->root_directory = folder;
  info->file_name_length = static_cast<DWORD>(name_bytes);
  std::memcpy(info->file_name, name.data(), name_bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                               posix ? FILE_RENAME_INFORMATION_EX : FileRenameInformation);
  return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status);
}

DWORD delete_open(HANDLE entry) {
  FILE_DISPOSITION_INFO gone{TRUE};
  return SetFileInformationByHandle(entry, FileDispositionInfo, &gone, sizeof gone) ? 0 : GetLastError();
}

// Removes the file `name` of the folder, the file itself and not what a link there leads to.
DWORD remove_in(HANDLE folder, const std::wstring& name) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (const DWORD code = open_in(folder, name, DELETE, SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, opened);
      code != 0) {
    return code;
  }
  Handle entry(opened);
  return delete_open(entry.get());
}

// The saving account as the system names it in the process's token: the user, and the owner that
// new files get (an administrator's elevated run may give them to the Administrators group).
std::expected<std::vector<unsigned char>, DWORD> token_information(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(GetLastError());
  Handle closer(token);
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetTokenInformation(token, what, info.data(), size, &size)) return std::unexpected(GetLastError());
  return info;
}

// The security a pending file is made with: the access list that the replaced file hands on, with
// its protection, or one that grants the saving account alone. Its parts point into each other, so
// it stays where it is made.
class PendingSecurity {
 public:
  PendingSecurity() = default;
  PendingSecurity(const PendingSecurity&) = delete;
  PendingSecurity& operator=(const PendingSecurity&) = delete;
  ~PendingSecurity() {
    if (source_ != nullptr) LocalFree(source_);
  }

  // Takes over `source`, the replaced file's descriptor, which holds `list`.
  DWORD hand_on(PSECURITY_DESCRIPTOR source, PACL list, bool shut) {
    source_ = source;
    return describe(list, shut);
  }
  DWORD saver_alone(PSID user) {
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    own_list_.assign(size, 0);
    auto* list = reinterpret_cast<PACL>(own_list_.data());
    if (!InitializeAcl(list, size, ACL_REVISION) || !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user)) {
      return GetLastError();
    }
    return describe(list, true);
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() { return &descriptor_; }

 private:
  DWORD describe(PACL list, bool shut) {
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) ||
        (shut && !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
      return GetLastError();
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return 0;
  }

  PSECURITY_DESCRIPTOR source_ = nullptr;
  std::vector<unsigned char> own_list_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Decides, from one open of the file that is replaced (in the held folder, a link there not followed),
// the security of the file that replaces it: what the entry is and who owns it and may read it all
// come from that one file. A volume that keeps no access lists ignores what it is given at create,
// so a refusal of that kind gives the saving account's list too; any other refusal fails the save.
DWORD prepare_security(PendingSecurity& security, HANDLE folder, const std::wstring& target) {
  auto user = token_information(TokenUser);
  auto owner = token_information(TokenOwner);
  if (!user) return user.error();
  if (!owner) return owner.error();
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid;
  const PSID owner_sid = reinterpret_cast<TOKEN_OWNER*>(owner->data())->Owner;
  const auto refused = [&](DWORD code) {
    return access_refusal(code) == AccessRefusal::fail_the_save ? code : security.saver_alone(user_sid);
  };
  HANDLE opened = INVALID_HANDLE_VALUE;
  // A file its holder is deleting refuses even this open for a moment, as it refuses the move. The
  // entry itself is opened, so a cloud file is not fetched for it.
  const DWORD code = retry_in(folder, target, [&]() -> DWORD {
    return open_in(folder, target, READ_CONTROL, SHARE_ALL, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, nullptr, opened);
  });
  if (is_not_found(code)) return security.saver_alone(user_sid);
  if (code != 0) return refused(code);
  Handle file(opened);
  // What cannot be told to be a file hands nothing on; a folder or a link at the name says nothing
  // of ours.
  const auto info = attributes_of(file.get());
  if (!info || handed_on(info->FileAttributes, info->ReparseTag, true, true) == HandedOn::saver_alone) {
    return security.saver_alone(user_sid);
  }
  PSID file_owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD told = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &file_owner, nullptr, &list, nullptr, &descriptor);
      told != ERROR_SUCCESS) {
    return refused(told);
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // The saving account's: its user's, or given the owner its new files get (an elevated
  // administrator's run gives them to the Administrators group).
  const bool owned = file_owner != nullptr && (EqualSid(file_owner, user_sid) || EqualSid(file_owner, owner_sid));
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      handed_on(info->FileAttributes, info->ReparseTag, owned, list != nullptr) == HandedOn::saver_alone) {
    LocalFree(descriptor);
    return security.saver_alone(user_sid);
  }
  return security.hand_on(descriptor, list, (control & SE_DACL_PROTECTED) != 0);
}

CreatePendingCall pending_create_call = nullptr;

// Makes the pending file in the folder: a new one (it never opens or empties an entry that is there),
// with its security given at create, so it never exists with another, and shared with nobody until
// closed. Delete access lets a failed write remove it by its handle.
DWORD create_pending(HANDLE folder, const std::filesystem::path& file, PendingSecurity& security, HANDLE& made) {
  constexpr DWORD ACCESS = GENERIC_WRITE | DELETE;
  constexpr DWORD SHARE = 0;
  constexpr DWORD DISPOSITION = FILE_CREATE;
  constexpr DWORD OPTIONS = FILE_NON_DIRECTORY_FILE;
  made = INVALID_HANDLE_VALUE;
  if (pending_create_call != nullptr) {
    const std::uint32_t refused =
        pending_create_call(file.c_str(), ACCESS, SHARE, security.attributes(), DISPOSITION, OPTIONS);
    if (refused != 0) return refused;
  }
  return open_in(folder, file.filename().native(), ACCESS, SHARE, DISPOSITION, OPTIONS, security.descriptor(), made);
}

// Removes what an earlier save of ours left at the data folder's own pending name, by a handle of it:
// a link itself, or a file, whose read-only, hidden or system attributes a sync or backup tool (or a
// person) may have set. The delete ignores read-only, so nothing the file keeps is changed: another
// name of the same file keeps its attributes. Where the system has no such delete, a file of one
// name has its read-only attribute cleared first; one of more names is left alone (`left_alone`) and
// the save takes a fresh name. A folder is left to the create, which refuses it. A name that is
// already gone is no fault.
DWORD remove_leftover(HANDLE folder, const std::wstring& name, bool& left_alone) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const DWORD code = open_in(folder, name, DELETE | FILE_WRITE_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                             FILE_OPEN_FOR_BACKUP_INTENT, nullptr, opened);
  if (code != 0) return is_not_found(code) ? 0 : code;
  Handle entry(opened);
  const auto info = attributes_of(entry.get());
  if (!info) return info.error();
  const DWORD attributes = info->FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  DWORD flags = DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS | DISPOSITION_IGNORE_READONLY_ATTRIBUTE;
  if (SetFileInformationByHandle(entry.get(), FILE_DISPOSITION_INFO_EX, &flags, sizeof flags)) return 0;
  const DWORD refused = GetLastError();
  if (!delete_flags_unsupported(refused)) return refused;
  FILE_STANDARD_INFO standard{};
  const DWORD links =
      GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard) ? standard.NumberOfLinks : 0;
  switch (leftover_removal(attributes, links)) {
    case LeftoverRemoval::leave_it:
      left_alone = true;
      return 0;
    case LeftoverRemoval::clear_read_only_first: {
      FILE_BASIC_INFO basic{};  // times of zero are left as they are
      basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                                          : FILE_ATTRIBUTE_NORMAL;
      if (!SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic)) return GetLastError();
      return delete_open(entry.get());
    }
    case LeftoverRemoval::delete_it:
      return delete_open(entry.get());
  }
  return refused;
}

// A write the system ends short without an error code.
constexpr DWORD SHORT_WRITE = static_cast<DWORD>(-1);

DWORD write_and_flush(HANDLE file, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return SHORT_WRITE;
    p += written;
    left -= written;
  }
  return FlushFileBuffers(file) ? 0 : GetLastError();
}

std::unexpected<std::string> refusal(DWORD code) {
  if (code == SHORT_WRITE) return std::unexpected(std::string("failed to write whole buffer"));
  return std::unexpected(error_text(static_cast<int>(code)));
}

// Whether the folder held is the one `dir` names, where that name is one the system resolved (a
// link's final target): a folder swapped or linked in its place since then has another final name.
std::expected<void, std::string> check_resolved(HANDLE folder, const std::filesystem::path& dir) {
  if (!is_a_final_name(dir.native())) return {};
  std::wstring now;
  for (const DWORD flags : {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, FILE_NAME_OPENED | VOLUME_NAME_DOS,
                            FILE_NAME_NORMALIZED | VOLUME_NAME_GUID, FILE_NAME_OPENED | VOLUME_NAME_GUID}) {
    const auto name = final_name(folder, flags);
    if (!name) continue;
    if (same_folder_name(*name, dir.native())) return {};
    if (now.empty()) now = *name;
  }
  return std::unexpected("another folder stands at " + quoted_path(dir) + " now" +
                         (now.empty() ? std::string() : " (" + quoted_path(now) + ")") +
                         ", not the one the save resolved; nothing was written");
}

}  // namespace

AccessRefusal access_refusal(std::uint32_t code) {
  // What a volume without access lists, or a redirector that cannot carry them, answers.
  switch (code) {
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return AccessRefusal::save_without_it;
    default:
      return AccessRefusal::fail_the_save;
  }
}

bool delete_flags_unsupported(std::uint32_t code) {
  // A system before Windows 10 1809 knows no such flags; a file system or redirector without POSIX
  // deletes refuses them.
  switch (code) {
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return true;
    default:
      return false;
  }
}

LeftoverRemoval leftover_removal(std::uint32_t attributes, std::uint32_t links) {
  // Hidden and system refuse no delete; read-only does, and it belongs to every name of the file.
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return LeftoverRemoval::delete_it;
  return links == 1 ? LeftoverRemoval::clear_read_only_first : LeftoverRemoval::leave_it;
}

bool is_a_final_name(std::wstring_view name) { return name.starts_with(L"\\\\?\\"); }

bool same_folder_name(std::wstring_view a, std::wstring_view b) {
  while (a.ends_with(L'\\')) a.remove_suffix(1);
  while (b.ends_with(L'\\')) b.remove_suffix(1);
  return a == b;
}

HandedOn handed_on(std::uint32_t attributes, std::uint32_t reparse_tag, bool owned_by_saver, bool has_list) {
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return HandedOn::saver_alone;
  // A link is replaced itself, and its target is not what is replaced; a cloud file's placeholder
  // (or any reparse point that stands for no other name) is the file.
  if (is_link(attributes, reparse_tag)) return HandedOn::saver_alone;
  // Another account's list speaks of what that account allowed; a file without one (a NULL list
  // grants everyone everything) has nothing to hand on that narrows.
  if (!owned_by_saver || !has_list) return HandedOn::saver_alone;
  return HandedOn::its_list;
}

void watch_pending_creates(CreatePendingCall call) { pending_create_call = call; }

// Made and moved in save_folder.cpp; only letting go of the folder is the system's own.
SaveFolder::~SaveFolder() {
  if (handle_ != -1) CloseHandle(held(handle_));
}

std::expected<SaveFolder, std::string> SaveFolder::open_for(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = L".";
  const std::wstring name = long_form(dir);
  HANDLE opened = INVALID_HANDLE_VALUE;
  // Delete is not shared: while the save holds its folder, nobody renames or removes it. A sync tool
  // that moves the folder in that moment is refused as by any file in use, and tries again.
  const DWORD code = retry_while_held(name, [&]() -> DWORD {
    opened = CreateFileW(name.c_str(), HELD_FOLDER_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return opened == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  });
  if (code != 0) return refusal(code);
  Handle folder(opened);
  const auto info = attributes_of(folder.get());
  if (!info) return refusal(info.error());
  // A file where the folder should be: as a create inside it would answer.
  if (!(info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return refusal(ERROR_PATH_NOT_FOUND);
  if (auto checked = check_resolved(folder.get(), dir); !checked) return std::unexpected(checked.error());
  return SaveFolder(reinterpret_cast<std::intptr_t>(folder.release()), target);
}

std::expected<std::filesystem::path, std::string> SaveFolder::write_pending(std::string_view bytes,
                                                                            PendingName naming) {
  const HANDLE folder = held(handle_);
  PendingSecurity security;
  if (const DWORD code = prepare_security(security, folder, target_.filename().native()); code != 0) {
    return refusal(code);
  }
  std::filesystem::path file;
  HANDLE made = INVALID_HANDLE_VALUE;
  bool fresh = naming == PendingName::fresh;
  if (!fresh) {
    file = pending_path_for(target_);
    const std::wstring name = file.filename().native();
    bool left_alone = false;
    // A leftover held by a scanner for a moment refuses its removal, or keeps its name while its
    // removal waits for the holder to let go: both are waited out.
    const DWORD code = retry_in(folder, name, [&]() -> DWORD {
      if (const DWORD removed = remove_leftover(folder, name, left_alone); removed != 0) return removed;
      if (left_alone) return 0;
      return create_pending(folder, file, security, made);
    });
    if (code != 0) return refusal(code);
    fresh = left_alone;
  }
  if (fresh) {
    for (int attempt = 0; attempt < FRESH_PENDING_NAME_TRIES && made == INVALID_HANDLE_VALUE; ++attempt) {
      std::uint64_t tag = 0;
      if (auto random = random_bytes(std::as_writable_bytes(std::span(&tag, 1))); !random) {
        return std::unexpected(random.error());
      }
      file = fresh_pending_path_for(target_, tag);
      const DWORD code = create_pending(folder, file, security, made);
      if (code == 0) break;
      // Taken: a file, a link or a folder of that name, which are left as they are.
      HANDLE looked = INVALID_HANDLE_VALUE;
      const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                         (code == ERROR_ACCESS_DENIED &&
                          open_in(folder, file.filename().native(), FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                                  FILE_OPEN_FOR_BACKUP_INTENT, nullptr, looked) == 0);
      Handle closer(looked);
      if (!taken) return refusal(code);
    }
    if (made == INVALID_HANDLE_VALUE) return refusal(ERROR_FILE_EXISTS);
  }
  Handle h(made);
  if (const DWORD code = write_and_flush(h.get(), bytes); code != 0) {
    // Only the file made here goes, by its own handle; the save's own error is the one reported.
    (void)delete_open(h.get());
    return refusal(code);
  }
  if (!h.close()) {
    const DWORD code = GetLastError();
    (void)remove_in(folder, file.filename().native());
    return refusal(code);
  }
  return file;
}

std::expected<void, std::string> SaveFolder::replace_target(const std::filesystem::path& pending) {
  const HANDLE folder = held(handle_);
  const std::wstring from = pending.filename().native();
  const std::wstring to = target_.filename().native();
  // Whether a refusal goes away is the target's to say: a folder or a read-only file there stays.
  const DWORD code = retry_in(folder, to, [&]() -> DWORD {
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (const DWORD refused = open_in(folder, from, DELETE, SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, opened);
        refused != 0) {
      return refused;
    }
    Handle file(opened);
    const DWORD refused = rename_in(file.get(), folder, to, false);
    // Refused as access denied (the target is open elsewhere with delete sharing): once more with
    // POSIX semantics, under which the old file leaves its name at once. Its own failure says less
    // than the first refusal, which is reported.
    if (refused == ERROR_ACCESS_DENIED && rename_in(file.get(), folder, to, true) == 0) return 0;
    return refused;
  });
  if (code != 0) return refusal(code);
  // The rename reaches the disk with the folder's entries. It has happened, so a folder that cannot
  // be flushed is no failure of the save.
  (void)FlushFileBuffers(folder);
  return {};
}

std::expected<void, std::string> SaveFolder::remove_pending(const std::filesystem::path& pending) {
  if (const DWORD code = remove_in(held(handle_), pending.filename().native()); code != 0) return refusal(code);
  return {};
}

}  // namespace quellmar::os
