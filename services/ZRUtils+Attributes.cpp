/*
 * Reads an item's status and extended attribute names into an ItemAttributes, either through a
 * path or by name inside an open folder. Every public reader here goes through attributesOf. It
 * maps the platform file kind, lists the attribute names, and adds the resource fork's length to a
 * regular file's size. The ItemInfos builders wrap it and keep the status error along with the
 * path, or the folder and name, that the attributes came from.
 */
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/FileOperations.h"
#include "services/AttributeListing.h"

#include "platform/ExtendedAttributes.h"
#include "platform/FileStatus.h"
#include "platform/OpenFolder.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::FileKind;

// Every FileKind except Unknown has its own ItemType; Unknown, and any value the switch does not
// name, gives ItemType::Unknown.
ItemType typeOf(FileKind kind) {
    switch (kind) {
        case FileKind::Regular:
            return ItemType::Regular;
        case FileKind::Directory:
            return ItemType::Directory;
        case FileKind::SymbolicLink:
            return ItemType::SymbolicLink;
        case FileKind::CharacterDevice:
            return ItemType::CharacterSpecial;
        case FileKind::BlockDevice:
            return ItemType::BlockSpecial;
        case FileKind::Socket:
            return ItemType::Socket;
        case FileKind::Fifo:
            return ItemType::Fifo;
        case FileKind::Unknown:
            break;
    }
    return ItemType::Unknown;
}

std::uint64_t resourceForkLength(const std::string& path, int folder, const std::string* name) {
    ssize_t length = -1;
    // Without a name, the size is asked through the path. With a name, the item is opened in the
    // folder as a regular file and asked through its descriptor; a failed open leaves length at
    // -1.
    if (name == nullptr) {
        length = platform::ExtendedAttributes::size(path, ZRUtils::kResourceForkName);
    } else if (platform::UniqueFd item =
                   platform::FileOperations::openItem(folder, *name, platform::FileKind::Regular)) {
        length = platform::ExtendedAttributes::getOpen(item.get(), ZRUtils::kResourceForkName,
                                                       nullptr, 0);
    }
    // A failure and an empty fork both count as 0 bytes.
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// All names in one call, through the path or from an open folder. The kernel never lists more
// than 64 KiB of names. A file system that keeps no attributes has none; any other failure is
// kept in *failure, so that an unreadable listing is never taken for an empty one.
std::vector<std::string> attributeNames(const std::string& path, int folder,
                                        const std::string* name, FileKind kind, int* failure) {
    constexpr std::size_t kListLimit = 65536;
    char buffer[kListLimit];
    int error = 0;
    const bool openable = kind == FileKind::Regular || kind == FileKind::Directory;
    ssize_t length = name != nullptr
                         ? platform::ExtendedAttributes::listIn(folder, *name, openable, buffer,
                                                                sizeof buffer, &error)
                         : platform::ExtendedAttributes::list(path, buffer, sizeof buffer, &error);
    // ENOTSUP and EOPNOTSUPP leave *failure untouched, so a file system without attributes reads
    // as an empty list rather than an error.
    if (length < 0 && error != ENOTSUP && error != EOPNOTSUPP) {
        *failure = error;
    }
    // Names are split at NUL bytes with access-list names kept; a zero or failed length gives an
    // empty list.
    return length > 0 ? AttributeListing::splitAll(buffer, static_cast<std::size_t>(length))
                      : std::vector<std::string>{};
}

// The attribute set from an item's status and attribute names; `name` set reads them from the
// open folder.
std::optional<ItemAttributes> attributesOf(const std::string& path, int folder,
                                           const std::string* name, int* error) {
    auto status = name != nullptr ? platform::FileStat::ofItemIn(folder, *name, error)
                                  : platform::FileStat::ofItem(path, error);
    // A failed status read gives no attributes at all, and no attribute listing is tried.
    if (!status) {
        return std::nullopt;
    }
    ItemAttributes attributes;
    attributes.type = typeOf(status->kind);
    attributes.size = status->size;
    attributes.extendedAttributeNames =
        attributeNames(path, folder, name, status->kind, &attributes.attributeListError);
    // The fork is added only for a regular file whose listing names it: a 100-byte file with a
    // 20-byte fork reports 120.
    if (status->kind == FileKind::Regular &&
        attributes.hasExtendedAttributeNamed(ZRUtils::kResourceForkName)) {
        attributes.size += resourceForkLength(path, folder, name);
    }
    attributes.modificationDate = status->modification;
    attributes.creationDate = status->birth;
    attributes.ownerAccountID = status->owner;
    attributes.groupOwnerAccountID = status->group;
    // 07777 keeps the permission, set-user-ID, set-group-ID and sticky bits, and drops the
    // file-type bits.
    attributes.posixPermissions = status->mode & 07777;
    attributes.referenceCount = status->linkCount;
    attributes.systemFileNumber = status->inode;
    attributes.systemNumber = status->device;
    attributes.fileFlags = status->bsdFlags;
    return attributes;
}

}  // namespace

std::optional<ItemAttributes> ZRUtils::attributesOfItemAtPath(const std::string& path, int* error) {
    // AT_FDCWD with no name makes attributesOf read through the path.
    return attributesOf(path, AT_FDCWD, nullptr, error);
}

ItemInfos ZRUtils::itemInfosAtPath(const std::string& path) {
    ItemInfos infos;
    infos.path = path;
    infos.attributes = attributesOfItemAtPath(path, &infos.statusError);
    return infos;
}

ItemInfos ZRUtils::itemInfosInFolder(int folder, const std::string& folderPath,
                                     const std::string& name) {
    // A negative descriptor means no open folder, so the joined path is read instead.
    if (folder < 0) {
        return itemInfosAtPath(platform::OpenFolder::pathIn(folderPath, name));
    }
    ItemInfos infos = itemInfosOfEntry(folder, name);
    // itemInfosOfEntry sets no path, so it is built here from the folder's path and the name.
    infos.path = platform::OpenFolder::pathIn(folderPath, name);
    return infos;
}

ItemInfos ZRUtils::itemInfosOfEntry(int folder, const std::string& name) {
    ItemInfos infos;
    // With a name given, the empty path is not used: status, names and fork length all come
    // through the folder.
    infos.attributes = attributesOf({}, folder, &name, &infos.statusError);
    infos.folder = folder;
    infos.name = name;
    return infos;
}

bool ZRUtils::itemHasResourceFork(const std::string& path) {
    return resourceForkLength(path, AT_FDCWD, nullptr) > 0;
}

}  // namespace services
