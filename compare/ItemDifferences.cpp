/*
 * Computes a bitmask of the ItemDifferences flags for one source and destination attribute pair,
 * and turns such a mask back into names for printing. common gathers the checks that folders and
 * other items share, ofItems adds size and link count to them, and ofFolders adds nothing. names
 * walks a fixed table, so the order of its output follows that table and not the caller's bits.
 */
#include "compare/ItemDifferences.h"

#include <array>
#include <utility>

namespace compare {

// Each check sets its own bit, so several can be set at once: an owner and a mode that both differ
// give 0x001 | 0x008 = 0x009, while identical attributes give 0.
std::uint16_t ItemDifferences::common(const services::ItemAttributes& source,
                                      const services::ItemAttributes& destination,
                                      std::uint64_t dateGranularity) {
    std::uint16_t flags = 0;
    if (source.ownerAccountID != destination.ownerAccountID) {
        flags |= kOwner;
    }
    if (source.groupOwnerAccountID != destination.groupOwnerAccountID) {
        flags |= kGroup;
    }
    // sameAt decides at the given granularity, so two dates that differ only below it do not set
    // kDates.
    if (!source.modificationDate.sameAt(destination.modificationDate, dateGranularity)) {
        flags |= kDates;
    }
    if (source.posixPermissions != destination.posixPermissions) {
        flags |= kPermissions;
    }
    if (source.type != destination.type) {
        flags |= kType;
    }
    // Either side holding a list the other lacks: a clone gives the destination exactly the
    // source's list, so a list left on the destination is as much a difference.
    if (source.hasExtendedAcl() != destination.hasExtendedAcl()) {
        flags |= kAcl;
    }
    // Only the attribute names are compared here, never their values, so a value changed under the
    // same name sets no flag.
    if (source.comparableAttributeNames() != destination.comparableAttributeNames()) {
        flags |= kExtendedAttributes;
    }
    // Only the three bits of kComparedInodeFlags count: 0x8001 against 0x0001 gives no kFlags,
    // while 0x0003 against 0x0001 does.
    if ((source.fileFlags & kComparedInodeFlags) != (destination.fileFlags & kComparedInodeFlags)) {
        flags |= kFlags;
    }
    return flags;
}

std::uint16_t ItemDifferences::ofItems(const services::ItemAttributes& source,
                                       const services::ItemAttributes& destination,
                                       std::uint64_t dateGranularity) {
    std::uint16_t flags = common(source, destination, dateGranularity);
    // Size and link count are checked only here, so ofFolders never reports them.
    if (source.size != destination.size) {
        flags |= kSize;
    }
    if (source.referenceCount != destination.referenceCount) {
        flags |= kLinks;
    }
    return flags;
}

std::uint16_t ItemDifferences::ofFolders(const services::ItemAttributes& source,
                                         const services::ItemAttributes& destination,
                                         std::uint64_t dateGranularity) {
    return common(source, destination, dateGranularity);
}

std::vector<std::string> ItemDifferences::names(std::uint16_t differences) {
    // The order of this table is the order of the names returned: 0x209 gives "owner",
    // "permissions", "flags".
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 10> kNames{{
        {kOwner, "owner"},
        {kGroup, "group"},
        {kDates, "dates"},
        {kPermissions, "permissions"},
        {kSize, "size"},
        {kType, "type"},
        {kLinks, "links"},
        {kAcl, "acl"},
        {kExtendedAttributes, "xattrs"},
        {kFlags, "flags"},
    }};
    std::vector<std::string> out;
    // Bits outside the table, 0x400 and up, are ignored, and a mask of 0 gives an empty vector.
    for (const auto& [flag, name] : kNames) {
        if ((differences & flag) != 0) {
            out.emplace_back(name);
        }
    }
    return out;
}

}  // namespace compare
