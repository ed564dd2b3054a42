#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/ItemInfos.h"

namespace compare {

// The difference flags of an item pair, and their names for the command line.
class ItemDifferences {
  public:
    ItemDifferences() = delete;

    static constexpr std::uint16_t kOwner = 0x001;
    static constexpr std::uint16_t kGroup = 0x002;
    static constexpr std::uint16_t kDates = 0x004;
    static constexpr std::uint16_t kPermissions = 0x008;
    static constexpr std::uint16_t kSize = 0x010;
    static constexpr std::uint16_t kType = 0x020;
    static constexpr std::uint16_t kLinks = 0x040;
    static constexpr std::uint16_t kAcl = 0x080;
    static constexpr std::uint16_t kExtendedAttributes = 0x100;
    // The inode flags a clone keeps: immutable, append-only, no-dump.
    static constexpr std::uint16_t kFlags = 0x200;

    // The inode flags compared (BSD flag-word form).
    static constexpr std::uint32_t kComparedInodeFlags = 0x1 | 0x2 | 0x4;

    // Flags of a pair whose destination is not a folder: owner, group, modification date
    // (the creation date can't be set here, so it would differ after every clone), mode,
    // size, type, link count, access list presence, attribute names, inode flags. Dates are
    // compared at `dateGranularity` nanoseconds, the coarser of the two volumes' (a clone on
    // a volume keeping whole seconds carries the source's date cut to the second).
    static std::uint16_t ofItems(const services::ItemAttributes& source,
                                 const services::ItemAttributes& destination,
                                 std::uint64_t dateGranularity);
    // Flags of a pair whose destination is a folder: the same without size and link count.
    static std::uint16_t ofFolders(const services::ItemAttributes& source,
                                   const services::ItemAttributes& destination,
                                   std::uint64_t dateGranularity);

    // The names of the flags in this fixed order: "owner", "group", "dates", "permissions",
    // "size", "type", "links", "acl", "xattrs", "flags".
    static std::vector<std::string> names(std::uint16_t differences);

  private:
    static std::uint16_t common(const services::ItemAttributes& source,
                                const services::ItemAttributes& destination,
                                std::uint64_t dateGranularity);
};

}  // namespace compare
