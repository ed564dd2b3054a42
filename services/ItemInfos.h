#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/FileStatus.h"

namespace services {

using FileTimestamp = platform::FileTimestamp;

// The kinds of item the copy engine tells apart.
enum class ItemType {
    Regular,
    Directory,
    SymbolicLink,
    CharacterSpecial,
    BlockSpecial,
    Socket,
    Fifo,
    Unknown
};

// The adjusted attribute set of one item, its links not followed. The busy, immutable and
// append-only states are not part of it: they never take part in attribute comparison or
// copying. The flag word is carried beside them only because the same status read gives it
// for free; the lock and flag rules read it explicitly.
struct ItemAttributes {
    // Attribute names the questions below look for.
    static constexpr std::string_view kAccessAclName = "system.posix_acl_access";
    static constexpr std::string_view kDefaultAclName = "system.posix_acl_default";
    static constexpr const char* kFinderInfoName = "user.com.apple.FinderInfo";
    static constexpr const char* kResourceForkName = "user.com.apple.ResourceFork";

    ItemType type = ItemType::Unknown;
    // For a regular file: data length plus resource-fork length.
    std::uint64_t size = 0;
    FileTimestamp modificationDate;
    // The birth time where the file system keeps it. Linux cannot set it, so it is shown
    // but takes no part in any date comparison or copy.
    std::optional<FileTimestamp> creationDate;
    uid_t ownerAccountID = 0;
    gid_t groupOwnerAccountID = 0;
    std::uint32_t posixPermissions = 0;  // mode & 07777
    std::uint64_t referenceCount = 0;    // hard links
    std::uint64_t systemFileNumber = 0;  // inode number
    std::uint64_t systemNumber = 0;      // device number of the file system
    std::uint32_t fileFlags = 0;         // BSD flag word (0x1 no-dump, 0x2 lock, 0x4 append)
    // Names of the item's extended attributes, access-control lists included
    // ("system.posix_acl_*"), from the one listing taken with the status. The per-item
    // questions of a clone (resource fork, Finder information, access list, attribute
    // differences) are answered from it instead of a system call each. Empty when the item
    // has none or they could not be listed.
    std::vector<std::string> extendedAttributeNames;
    // Why the names could not be listed (0 when they were, or the file system keeps none):
    // such an item's attributes are unknown, not absent.
    int attributeListError = 0;

    bool hasExtendedAttributeNamed(std::string_view name) const;
    // An access list beyond the mode's three entries, or a default list on a folder: the file
    // system keeps the access list as an attribute only while it says more than the mode.
    bool hasExtendedAcl() const;
    // The names that take part in comparing two items' attributes: access lists and the
    // Finder information left out, sorted.
    std::vector<std::string> comparableAttributeNames() const;

    // Looked up on demand: a name lookup can cost a database read, and most callers only
    // compare the ids. Nothing when the database has no such id.
    std::optional<std::string> ownerAccountName() const;
    std::optional<std::string> groupOwnerAccountName() const;

    static platform::Date toDate(const FileTimestamp& t);

    bool operator==(const ItemAttributes&) const = default;
};

// The item infos of one path: its full path and, when the item exists and could be read,
// its adjusted attributes. A missing or unreadable item has the path alone.
struct ItemInfos {
    std::string path;
    std::optional<ItemAttributes> attributes;
    // Where a walk reached the item: the folder it holds open and the item's name in it, so
    // that the item is never looked up by its path again. -1 for an item read by path.
    int folder = -1;
    std::string name;
    // Why the attributes are missing: ENOENT for an absent item, anything else for one that
    // is there but could not be read.
    int statusError = 0;

    bool hasAttributes() const { return attributes.has_value(); }
};

}  // namespace services
