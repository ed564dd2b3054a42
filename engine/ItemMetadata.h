#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileStatus.h"
#include "services/ItemInfos.h"

namespace engine {

// What a failed metadata step was about, for the error report: the step, the attribute's
// name where one is concerned, and the errno.
struct MetadataFailure {
    enum class Step { OwnerAndMode, Attribute, AccessList, Dates, Flags, Read };
    Step step;
    std::string attribute;
    int error = 0;
};

// The metadata of one regular file or folder, read from and written to open descriptors:
// owner, group, mode, extended attributes with their values, access-control lists (kept as
// the file system's own attribute form, so they copy exactly), modification date and inode
// flags. Nothing is looked up by path and nothing is written that already holds the wanted
// value, so that bringing an up-to-date item in line writes nothing at all.
class ItemMetadata {
  public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;  // sorted by name

    uid_t owner = 0;
    gid_t group = 0;
    std::uint32_t permissions = 0;
    platform::FileTimestamp modification;
    std::uint32_t flags = 0;  // BSD form
    // Extended attributes but the access lists, with their values.
    Attributes attributes;
    std::optional<std::string> accessAcl;
    std::optional<std::string> defaultAcl;

    // Reads an open item whose status and attribute names are known. Nothing, with *error
    // set, when a value can't be read: unreadable is never taken for absent.
    static std::optional<ItemMetadata> read(int fd, const services::ItemAttributes& known,
                                            int* error);
    // The same, listing the names itself (an item the run just made).
    static std::optional<ItemMetadata> read(int fd, int* error);

    // Whether the attribute values or access lists of two items differ (owner, mode, dates
    // and flags aside). Only items that have attributes are opened.
    static bool valuesDiffer(const services::ItemInfos& a, const services::ItemInfos& b);

    // Marks the item invisible in its Finder information (the flags word at offset 8),
    // clearing the has-been-initialised bit as the visibility setter does; true when changed.
    bool forceInvisible();

    // Gives the open item `fd`, whose current state is `current`, this metadata: owner and
    // mode, attributes, access lists, the modification date (the granularity is that of the
    // coarser volume, in nanoseconds: dates equal at it are not written), then the flags last,
    // since a locked item refuses every later change. Only what differs is written. Each
    // failure is appended to *failures and the other steps go on.
    void applyTo(int fd, const ItemMetadata& current, std::uint64_t granularity,
                 std::vector<MetadataFailure>* failures) const;

};

}  // namespace engine
