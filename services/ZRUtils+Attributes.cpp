#include "platform/ExtendedAttributes.h"
#include "platform/FileStatus.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

using platform::FileKind;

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

std::uint64_t resourceForkLength(const std::string& path) {
    ssize_t length = platform::ExtendedAttributes::size(path, ZRUtils::kResourceForkName);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

}  // namespace

std::optional<ItemAttributes> ZRUtils::attributesOfItemAtPath(const std::string& path, int* error) {
    auto status = platform::FileStat::ofItem(path, error);
    if (!status) {
        return std::nullopt;
    }
    ItemAttributes attributes;
    attributes.type = typeOf(status->kind);
    attributes.size = status->size;
    if (status->kind == FileKind::Regular) {
        attributes.size += resourceForkLength(path);
    }
    attributes.modificationDate = status->modification;
    attributes.creationDate = status->birth;
    attributes.ownerAccountID = status->owner;
    attributes.groupOwnerAccountID = status->group;
    attributes.posixPermissions = status->mode & 07777;
    attributes.referenceCount = status->linkCount;
    attributes.systemFileNumber = status->inode;
    attributes.systemNumber = status->device;
    attributes.fileFlags = status->bsdFlags;
    return attributes;
}

ItemInfos ZRUtils::itemInfosAtPath(const std::string& path) {
    return ItemInfos{path, attributesOfItemAtPath(path)};
}

bool ZRUtils::itemHasResourceFork(const std::string& path) {
    return resourceForkLength(path) > 0;
}

}  // namespace services
