/*
 * Reads the metadata of a file or folder (owner, group, mode, modification date, flags, attribute
 * values and the two access lists) and writes it onto an open item. Every read goes through
 * readWith: the caller supplies the status and the attribute names, and each value is fetched
 * through a getter, either on an open descriptor or by name in the item's folder. readValue copes
 * with values of any length. applyTo compares the wanted metadata with the item's current metadata
 * and writes only what differs. It lifts locking flags first and sets flags last. The attribute
 * list is kept sorted by name, which applyTo's lookups rely on.
 */
#include "engine/ItemMetadata.h"

#include <algorithm>
#include <cerrno>

#include "platform/ExtendedAttributes.h"
#include "platform/FileOperations.h"
#include "platform/InodeFlags.h"
#include "platform/UniqueFd.h"
#include "services/AttributeListing.h"

namespace engine {

namespace {

using platform::ExtendedAttributes;
using services::ItemAttributes;

// Size of the stack buffer that must hold the whole list of attribute names in read(int, int*).
constexpr std::size_t kListLimit = 65536;
// Byte offset of the two-byte flags word inside the Finder information value, read most
// significant byte first.
constexpr std::uint32_t kFinderFlagsOffset = 8;
constexpr std::uint16_t kInvisible = 0x4000;
constexpr std::uint16_t kInitialised = 0x0100;

// One value, however long, through `get` (a call with the value's name, a buffer and its
// length, answering as getxattr does). Most values are small: read at once into a buffer of
// ours, and only a longer one is asked for its length first (read again when it grew meanwhile).
template <typename Getter>
std::optional<std::string> readValue(const Getter& get, const std::string& name, int* error) {
    // Most values fit here in one call; one that doesn't makes the getter fail with ERANGE and
    // falls through to the sized reads below.
    char small[4096];
    ssize_t got = get(name, small, sizeof small, error);
    if (got >= 0) {
        return std::string(small, static_cast<std::size_t>(got));
    }
    if (*error != ERANGE) {
        return std::nullopt;
    }
    // An ERANGE on the read means the value grew since its length was asked, so the length is
    // asked again; after four such races the read gives up with *error still ERANGE.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t length = get(name, nullptr, 0, error);
        if (length < 0) {
            return std::nullopt;
        }
        // Sized from the length just reported; resizing to what the read returned covers a value
        // that shrank meanwhile.
        std::string value(static_cast<std::size_t>(length), '\0');
        got = get(name, value.data(), value.size(), error);
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (*error != ERANGE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The two access-list names go to their own fields and every other name goes to attributes. Any
// read failure but ENODATA stops the whole read with *error set.
template <typename Getter>
std::optional<ItemMetadata> readWith(const Getter& get, const std::vector<std::string>& names,
                                     const platform::FileStatus& status, int* error) {
    ItemMetadata metadata;
    metadata.owner = status.owner;
    metadata.group = status.group;
    // Keeps the permission, set-user-ID, set-group-ID and sticky bits, dropping the file-type
    // bits.
    metadata.permissions = status.mode & 07777;
    metadata.modification = status.modification;
    metadata.flags = status.bsdFlags;
    for (const std::string& name : names) {
        int failure = 0;
        std::optional<std::string> value = readValue(get, name, &failure);
        if (!value) {
            // ENODATA means the attribute went away after the names were listed, so it is skipped
            // instead of failing the item.
            if (failure == ENODATA) {
                continue;  // removed since it was listed
            }
            *error = failure;
            return std::nullopt;
        }
        if (name == ItemAttributes::kAccessAclName) {
            metadata.accessAcl = std::move(*value);
        } else if (name == ItemAttributes::kDefaultAclName) {
            metadata.defaultAcl = std::move(*value);
        } else {
            metadata.attributes.emplace_back(name, std::move(*value));
        }
    }
    // Pairs compare by name first, so this orders the list by name, as applyTo's lower_bound
    // lookups and valuesDiffer's comparisons need.
    std::sort(metadata.attributes.begin(), metadata.attributes.end());
    return metadata;
}

std::optional<ItemMetadata> readWith(int fd, const std::vector<std::string>& names,
                                     const platform::FileStatus& status, int* error) {
    auto get = [fd](const std::string& name, void* buffer, std::size_t size, int* failure) {
        return ExtendedAttributes::getOpen(fd, name, buffer, size, failure);
    };
    return readWith(get, names, status, error);
}

// Builds a status from what a walk already gathered, so the item needs no fstat.
platform::FileStatus statusOf(const ItemAttributes& known) {
    platform::FileStatus status;
    status.owner = known.ownerAccountID;
    status.group = known.groupOwnerAccountID;
    status.mode = known.posixPermissions;
    status.modification = known.modificationDate;
    status.bsdFlags = known.fileFlags;
    return status;
}

platform::FileKind kindOf(services::ItemType type) {
    return type == services::ItemType::Directory ? platform::FileKind::Directory
                                                 : platform::FileKind::Regular;
}

// The values are read by the item's name from its folder where the kernel can, which spares
// an open and a close per item; else from the item opened.
std::optional<ItemMetadata> readInfos(const services::ItemInfos& item) {
    const ItemAttributes& known = *item.attributes;
    int error = 0;
    auto get = [&item](const std::string& name, void* buffer, std::size_t size, int* failure) {
        return ExtendedAttributes::getIn(item.folder, item.name, name, buffer, size, failure);
    };
    std::optional<ItemMetadata> byName = readWith(get, known.extendedAttributeNames,
                                                  statusOf(known), &error);
    // ENOSYS is the one error taken to mean by-name reads are unavailable; success and every other
    // failure are final.
    if (byName || error != ENOSYS) {
        return byName;
    }
    platform::UniqueFd fd =
        platform::FileOperations::openItem(item.folder, item.name, kindOf(known.type));
    if (!fd) {
        return std::nullopt;
    }
    return ItemMetadata::read(fd.get(), known, &error);
}

// Writes one access list only when wanted and current differ: a wanted list is set, an absent one
// removed.
void setAcl(int fd, std::string_view name, const std::optional<std::string>& wanted,
            const std::optional<std::string>& current, std::vector<MetadataFailure>* failures) {
    if (wanted == current) {
        return;
    }
    int error = 0;
    const std::string attribute(name);
    int result =
        wanted ? ExtendedAttributes::setOpen(fd, attribute, wanted->data(), wanted->size(), &error)
               : ExtendedAttributes::removeOpen(fd, attribute, &error);
    // Removing a list that is already gone (ENODATA) counts as done.
    if (result != 0 && !(error == ENODATA && !wanted)) {
        failures->push_back({MetadataFailure::Step::AccessList, attribute, error});
    }
}

}  // namespace

std::optional<ItemMetadata> ItemMetadata::read(int fd, const ItemAttributes& known, int* error) {
    return readWith(fd, known.extendedAttributeNames, statusOf(known), error);
}

std::optional<ItemMetadata> ItemMetadata::read(int fd, int* error) {
    auto status = platform::FileStat::ofDescriptor(fd, error);
    if (!status) {
        return std::nullopt;
    }
    char buffer[kListLimit];
    ssize_t length = ExtendedAttributes::listOpen(fd, buffer, sizeof buffer, error);
    // Without attribute support (ENOTSUP or EOPNOTSUPP) the name list stays empty and the item is
    // read with its status alone; any other listing error fails the read.
    if (length < 0 && *error != ENOTSUP && *error != EOPNOTSUPP) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (length > 0) {
        names = services::AttributeListing::splitAll(buffer, static_cast<std::size_t>(length));
    }
    return readWith(fd, names, *status, error);
}

bool ItemMetadata::valuesDiffer(const services::ItemInfos& a, const services::ItemInfos& b) {
    if (!a.attributes || !b.attributes) {
        return true;
    }
    // The access lists are among the attribute names (readWith picks them out by name), so two
    // empty name lists leave nothing to compare and nothing is opened.
    if (a.attributes->extendedAttributeNames.empty() &&
        b.attributes->extendedAttributeNames.empty()) {
        return false;
    }
    if (a.folder < 0 || b.folder < 0) {
        return true;  // not reached by a walk: nothing to compare with, copy them
    }
    auto first = readInfos(a);
    auto second = readInfos(b);
    // A read failing on either side counts as a difference, so the values get copied.
    if (!first || !second) {
        return true;
    }
    return first->attributes != second->attributes || first->accessAcl != second->accessAcl ||
           first->defaultAcl != second->defaultAcl;
}

bool ItemMetadata::forceInvisible() {
    auto finderInfo = std::find_if(attributes.begin(), attributes.end(), [](const auto& entry) {
        return entry.first == ItemAttributes::kFinderInfoName;
    });
    // With no Finder information, a zero-filled 32-byte value is added and the list re-sorted. The
    // emplace and sort invalidate finderInfo, so the call starts over and finds the new entry.
    if (finderInfo == attributes.end()) {
        attributes.emplace_back(ItemAttributes::kFinderInfoName, std::string(32, '\0'));
        std::sort(attributes.begin(), attributes.end());
        return forceInvisible();
    }
    std::string& value = finderInfo->second;
    // A value too short for the flags word is zero-padded to 32 bytes first.
    if (value.size() < kFinderFlagsOffset + 2) {
        value.resize(32, '\0');
    }
    auto word =
        static_cast<std::uint16_t>((static_cast<unsigned char>(value[kFinderFlagsOffset]) << 8) |
                                   static_cast<unsigned char>(value[kFinderFlagsOffset + 1]));
    // Sets kInvisible and clears kInitialised. Bytes 0x01 0x00 read as 0x0100 and give 0x4000, so
    // both bytes are rewritten and true returned. A word already 0x4000 is left alone.
    const std::uint16_t wanted = static_cast<std::uint16_t>((word | kInvisible) & ~kInitialised);
    if (wanted == word) {
        return false;
    }
    value[kFinderFlagsOffset] = static_cast<char>(wanted >> 8);
    value[kFinderFlagsOffset + 1] = static_cast<char>(wanted & 0xFF);
    return true;
}

void ItemMetadata::applyTo(int fd, const ItemMetadata& current, std::uint64_t granularity,
                           std::vector<MetadataFailure>* failures) const {
    // A locked or append-only item refuses every change: its flags go first and come back
    // last.
    constexpr std::uint32_t kBlocking =
        platform::InodeFlags::kImmutable | platform::InodeFlags::kAppendOnly;
    // Only flags inside kMapped are compared or written, on either side.
    std::uint32_t currentFlags = current.flags & platform::InodeFlags::kMapped;
    const std::uint32_t wantedFlags = flags & platform::InodeFlags::kMapped;
    const bool somethingElse = current.owner != owner || current.group != group ||
                               current.permissions != permissions ||
                               current.attributes != attributes || current.accessAcl != accessAcl ||
                               current.defaultAcl != defaultAcl ||
                               !current.modification.sameAt(modification, granularity);
    int error = 0;
    // The lock is lifted only when a later step must write. Example: current and wanted both
    // immutable, owner differs. The flag is cleared here and dropped from currentFlags, so the
    // last step sees a difference and sets it back. A failed clear is recorded and the other steps
    // still run.
    if (somethingElse && (currentFlags & kBlocking) != 0) {
        if (platform::InodeFlags::writeOpen(fd, currentFlags & ~kBlocking, &error) == 0) {
            currentFlags &= ~kBlocking;
        } else {
            failures->push_back({MetadataFailure::Step::Flags, {}, error});
        }
    }
    platform::FileStatus held;
    held.owner = current.owner;
    held.group = current.group;
    held.mode = current.permissions;
    if (!platform::FileOperations::setOwnerAndMode(fd, held, owner, group, permissions, &error)) {
        failures->push_back({MetadataFailure::Step::OwnerAndMode, {}, error});
    }
    // Names the item holds that the source lacks, then values that differ.
    for (const auto& [name, value] : current.attributes) {
        // Searching with an empty value finds the first entry of that name, since the empty string
        // sorts before any value; the result is then checked for the name.
        auto wanted = std::lower_bound(attributes.begin(), attributes.end(),
                                       std::make_pair(name, std::string()));
        // Names the source lacks are removed before any value is set; one already gone (ENODATA)
        // is no failure.
        if ((wanted == attributes.end() || wanted->first != name) &&
            ExtendedAttributes::removeOpen(fd, name, &error) != 0 && error != ENODATA) {
            failures->push_back({MetadataFailure::Step::Attribute, name, error});
        }
    }
    for (const auto& [name, value] : attributes) {
        auto held = std::lower_bound(current.attributes.begin(), current.attributes.end(),
                                     std::make_pair(name, std::string()));
        if (held != current.attributes.end() && held->first == name && held->second == value) {
            continue;
        }
        if (ExtendedAttributes::setOpen(fd, name, value.data(), value.size(), &error) != 0) {
            failures->push_back({MetadataFailure::Step::Attribute, name, error});
        }
    }
    setAcl(fd, ItemAttributes::kAccessAclName, accessAcl, current.accessAcl, failures);
    setAcl(fd, ItemAttributes::kDefaultAclName, defaultAcl, current.defaultAcl, failures);
    // Dates equal at the coarser volume's granularity are not written.
    if (!current.modification.sameAt(modification, granularity) &&
        !platform::FileOperations::setDates(fd, std::nullopt, modification, &error)) {
        failures->push_back({MetadataFailure::Step::Dates, {}, error});
    }
    // Last, so a wanted lock can't refuse the earlier writes; written only when the mapped flags
    // still differ.
    if (currentFlags != wantedFlags &&
        platform::InodeFlags::writeOpen(fd, wantedFlags, &error) != 0) {
        failures->push_back({MetadataFailure::Step::Flags, {}, error});
    }
}

}  // namespace engine
