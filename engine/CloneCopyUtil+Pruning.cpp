// Removal of what the source no longer has, folder deletion, and the hard-link table.

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "engine/CloneCopyUtil.h"
#include "platform/Console.h"
#include "platform/FileOperations.h"
#include "platform/InodeFlags.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using platform::Console;
using platform::FileKind;
using platform::FileOperations;
using platform::InodeFlags;

constexpr const char* kPruneOperation = "-[CloneCopyUtil removeMissingFilesFromFolder:inFolder:]";
constexpr const char* kDeleteOperation = "-[CloneCopyUtil deleteFolder:ignoreStopThread:]";
constexpr std::uint32_t kBlockingFlags = InodeFlags::kImmutable | InodeFlags::kAppendOnly;

const char* kindName(const std::optional<platform::FileStatus>& status) {
    if (!status) {
        return "unknown";
    }
    switch (status->kind) {
        case FileKind::Regular:
            return "NSFileTypeRegular";
        case FileKind::Directory:
            return "NSFileTypeDirectory";
        case FileKind::SymbolicLink:
            return "NSFileTypeSymbolicLink";
        case FileKind::Socket:
            return "NSFileTypeSocket";
        case FileKind::Fifo:
        case FileKind::CharacterDevice:
            return "NSFileTypeCharacterSpecial";
        case FileKind::BlockDevice:
            return "NSFileTypeBlockSpecial";
        case FileKind::Unknown:
            break;
    }
    return "NSFileTypeUnknown";
}

// The lock and the append-only flag keep even root from removing an item or changing what a
// folder holds; an item about to go loses both.
void unlockForRemoval(int folder, const std::string& name, const platform::FileStatus& status) {
    if ((status.bsdFlags & kBlockingFlags) == 0) {
        return;
    }
    platform::UniqueFd item = FileOperations::openItem(folder, name, status.kind);
    if (item) {
        InodeFlags::writeOpen(item.get(), status.bsdFlags & ~kBlockingFlags);
    }
}

}  // namespace

void CloneCopyUtil::removeMissingFilesFromFolder(
    Level& level, const std::vector<std::string>& sourceNames,
    std::optional<std::vector<std::string>> destinationNames) {
    if (level.destination == nullptr) {
        return;
    }
    int error = 0;
    if (!destinationNames) {
        destinationNames = level.destination->list(&error);
    }
    if (!destinationNames) {
        Console::log(std::string(kPruneOperation) + ", error: " + Console::errorText(error));
        reportFailure(error, level.destination->path(), "Delete 601");
        return;
    }
    // A destination made by an earlier run usually lists exactly the source's names, in the
    // source's order or, on a file system that lists the newest entry first, in the reverse
    // order (each name was made in the source's order): then nothing is missing, and no
    // index needs building.
    if (destinationNames->size() == sourceNames.size() &&
        (std::equal(sourceNames.begin(), sourceNames.end(), destinationNames->begin()) ||
         std::equal(sourceNames.rbegin(), sourceNames.rend(), destinationNames->begin()))) {
        return;
    }
    // Sorted views of the source's names, which outlive them: one allocation for the folder,
    // none per name.
    std::vector<std::string_view> kept(sourceNames.begin(), sourceNames.end());
    std::sort(kept.begin(), kept.end());
    for (const std::string& name : *destinationNames) {
        if (std::binary_search(kept.begin(), kept.end(), std::string_view(name))) {
            continue;
        }
        const std::string path = level.destination->pathOf(name);
        auto status = level.destination->statusOf(name, &error);
        if (!status) {
            if (error != ENOENT) {
                reportFailure(error, path, "Delete 601");
            }
            continue;
        }
        // The file system's own folder for repairs belongs to the destination, not the copy.
        if (level.relative == "/" && name == "lost+found" && status->kind == FileKind::Directory) {
            continue;
        }
        // The run writes its Time Machine marker at the root again once it has begun: deleting
        // it first would only make every run log a deletion and write it anew.
        if (level.relative == "/" && name == services::ZRUtils::kTimeMachineMarkerName &&
            status->kind == FileKind::Regular) {
            continue;
        }
        // Another volume mounted inside the destination is never emptied.
        if (status->mountRoot || status->device != _destinationDevice) {
            reportFailure(EXDEV, path, "Mount point 602");
            continue;
        }
        _log->logInfos(LogItem{LogItem::kDelete, path, {}});
        unlockFolder(level);
        if (status->kind == FileKind::Directory) {
            if (!deleteFolder(*level.destination, name, false) && !_stopThread) {
                Console::log(std::string(kPruneOperation) + " 2: Can not delete " + path + " (" +
                             kindName(status) + ")");
            }
            continue;
        }
        unlockForRemoval(level.destination->fd(), name, *status);
        if (!FileOperations::unlinkAt(level.destination->fd(), name, false, &error) &&
            error != ENOENT) {
            Console::log(std::string(kPruneOperation) + ": Can not delete " + path + " (" +
                         kindName(status) + ")\n " + Console::errorText(error));
            reportFailure(error, path, "Delete 601");
        }
    }
}

bool CloneCopyUtil::deleteFolder(const platform::OpenFolder& parent, const std::string& name,
                                 bool ignoreStopThread) {
    auto stopped = [&] { return _stopThread && !ignoreStopThread; };
    if (stopped()) {
        return false;
    }
    const std::string path = parent.pathOf(name);
    int error = 0;
    std::optional<platform::OpenFolder> folder = parent.openChild(name, &error);
    if (!folder) {
        if (error == ENOENT) {
            return true;
        }
        if (error == ELOOP || error == ENOTDIR) {
            // Swapped for another kind meanwhile: the name itself goes, never what it leads to.
            auto status = parent.statusOf(name);
            if (status) {
                unlockForRemoval(parent.fd(), name, *status);
            }
            if (FileOperations::unlinkAt(parent.fd(), name, false, &error) || error == ENOENT) {
                return true;
            }
        }
        reportError(FileOperations::posixError(error, path), path,
                    error == EXDEV ? "Mount point 602" : "Impossible to delete folder (-2098)");
        return false;
    }
    if (auto status = folder->status(); status && (status->bsdFlags & kBlockingFlags) != 0) {
        InodeFlags::writeOpen(folder->fd(), status->bsdFlags & ~kBlockingFlags);
    }
    deleteContents(*folder, ignoreStopThread);
    if (stopped()) {
        return false;
    }
    if (!FileOperations::unlinkAt(parent.fd(), name, true, &error) && error != ENOENT) {
        reportError(FileOperations::posixError(error, path), path,
                    "Impossible to delete folder (-2098)");
        return false;
    }
    return true;
}

void CloneCopyUtil::deleteContents(const platform::OpenFolder& folder, bool ignoreStopThread) {
    auto stopped = [&] { return _stopThread && !ignoreStopThread; };
    int error = 0;
    auto children = folder.list(&error);
    auto own = folder.status(&error);
    if (!children || !own) {
        reportError(FileOperations::posixError(error, folder.path()), folder.path(),
                    "Impossible to delete folder (-2098)");
        return;
    }
    for (const std::string& name : *children) {
        if (stopped()) {
            return;
        }
        const std::string child = folder.pathOf(name);
        auto status = folder.statusOf(name, &error);
        if (!status) {
            if (error != ENOENT) {
                reportFailure(error, child, "Delete 601");
            }
            continue;
        }
        if (status->mountRoot || status->device != own->device) {
            reportFailure(EXDEV, child, "Mount point 602");
            continue;
        }
        if (status->kind == FileKind::Directory) {
            deleteFolder(folder, name, ignoreStopThread);
            continue;
        }
        unlockForRemoval(folder.fd(), name, *status);
        if (!FileOperations::unlinkAt(folder.fd(), name, false, &error) && error != ENOENT) {
            Console::log(std::string(kDeleteOperation) + " 4: Can not delete " + child + "\n " +
                         Console::errorText(error));
            reportFailure(error, child, "Delete 601");
        }
    }
}

bool CloneCopyUtil::HardLinkCopy::isItem(const services::ItemInfos& item) const {
    return inode != 0 && item.attributes && item.attributes->type == services::ItemType::Regular &&
           item.attributes->systemNumber == device && item.attributes->systemFileNumber == inode;
}

const CloneCopyUtil::HardLinkCopy* CloneCopyUtil::getHardLinkReferencePath(
    const services::ItemAttributes& source) const {
    auto entry = _hardLinksInodes.find(source.systemFileNumber);
    return entry == _hardLinksInodes.end() ? nullptr : &entry->second;
}

void CloneCopyUtil::recordHardLink(const services::ItemAttributes& source,
                                   const std::string& relative,
                                   const services::ItemAttributes* copy) {
    _hardLinksInodes.insert_or_assign(
        source.systemFileNumber,
        HardLinkCopy{relative, copy != nullptr ? copy->systemNumber : 0,
                     copy != nullptr ? copy->systemFileNumber : 0});
}

}  // namespace engine
