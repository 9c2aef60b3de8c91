// Access lists in the kernel's form (system.posix_acl_access, system.posix_acl_default), for tests
// that give files and folders lists of their own.
#pragma once

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace quellmar::testing {

// One entry; the id only for ACL_USER and ACL_GROUP.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = ACL_UNDEFINED_ID;
};

// The entries in the kernel's order (owner, users, group, groups, mask, other).
inline std::string access_list(std::initializer_list<AclEntry> entries) {
  posix_acl_xattr_header header{};
  header.a_version = POSIX_ACL_XATTR_VERSION;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  for (const AclEntry& e : entries) {
    posix_acl_xattr_entry entry{};
    entry.e_tag = e.tag;
    entry.e_perm = e.perm;
    entry.e_id = e.id;
    bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  return bytes;
}

}  // namespace quellmar::testing
