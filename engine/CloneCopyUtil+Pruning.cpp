// Removal of what the source no longer has, folder deletion, and the small services they
// lean on: the lock setter and the hard-link table.

#include <algorithm>
#include <unordered_set>

#include "engine/CloneCopyUtil.h"
#include "model/VolumePaths.h"
#include "platform/Console.h"
#include "platform/Directory.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/InodeFlags.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using platform::Console;
using platform::FileKind;
using platform::FileOperations;
using platform::FileStat;
using platform::InodeFlags;
using services::ZRUtils;

constexpr const char* kPruneOperation = "-[CloneCopyUtil removeMissingFilesFromFolder:inFolder:]";
constexpr const char* kDeleteOperation = "-[CloneCopyUtil deleteFolder:ignoreStopThread:]";

bool isFolder(const std::string& path) {
    auto status = FileStat::following(path);
    return status && status->kind == FileKind::Directory;
}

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

// The append-only flag keeps an item from being removed just as the lock does.
void clearAppendOnly(const std::string& path) {
    auto status = FileStat::ofItem(path);
    if (status && (status->bsdFlags & InodeFlags::kAppendOnly) != 0 &&
        (status->kind == FileKind::Regular || status->kind == FileKind::Directory)) {
        InodeFlags::write(path, status->bsdFlags & ~InodeFlags::kAppendOnly);
    }
}

}  // namespace

void CloneCopyUtil::removeMissingFilesFromFolder(const std::string& source,
                                                 const std::string& destination) {
    removeMissingFilesFromFolder(source, destination, std::nullopt);
}

// With the source's names already listed by the caller, the source is known to be a folder
// and is not listed again.
void CloneCopyUtil::removeMissingFilesFromFolder(
    const std::string& source, const std::string& destination,
    const std::optional<std::vector<std::string>>& sourceNames) {
    if (source.empty() || destination.empty() || (!sourceNames && !isFolder(source)) ||
        !isFolder(destination)) {
        return;
    }
    auto listing = [](const std::string& path) {
        int error = 0;
        auto names = platform::Directory::list(path, &error);
        if (!names) {
            Console::log(std::string(kPruneOperation) + ", error: " + Console::errorText(error));
            return std::vector<std::string>{};
        }
        return *names;
    };
    std::vector<std::string> destinationNames = listing(destination);
    if (destinationNames.empty()) {
        return;
    }
    const std::vector<std::string> listedNames = sourceNames ? *sourceNames : listing(source);
    std::unordered_set<std::string> kept(listedNames.begin(), listedNames.end());
    const std::string prefix = destination == "/" ? "" : destination;
    for (const std::string& name : destinationNames) {
        if (kept.count(name) != 0) {
            continue;
        }
        const std::string path = prefix + "/" + name;
        auto status = FileStat::ofItem(path);
        _log->logInfos(LogItem{LogItem::kDelete, path, {}});
        int error = 0;
        if (!status) {
            if (!FileOperations::unlinkItemAtPath(path, &error)) {
                Console::log(std::string(kPruneOperation) + " 3:Can not delete symlink " + path +
                             " (" + kindName(status) + ")\n " + Console::errorText(error));
            }
        } else if (status->kind == FileKind::Regular) {
            setLockForItemAtPath(false, path);
            clearAppendOnly(path);
            if (!FileOperations::removeItemAtPath(path, &error)) {
                FileOperations::changeMode(path, 0777);
                if (!FileOperations::unlinkItemAtPath(path, &error)) {
                    Console::log(std::string(kPruneOperation) + ": Can not delete " + path + " (" +
                                 kindName(status) + ")\n " + Console::errorText(error));
                }
            }
        } else if (status->kind == FileKind::Directory) {
            deleteFolder(path);
            if (FileStat::ofItem(path) && !FileOperations::removeItemAtPath(path, &error) &&
                !FileOperations::unlinkItemAtPath(path, &error)) {
                Console::log(std::string(kPruneOperation) + " 2: Can not delete " + path + " (" +
                             kindName(status) + ")\n " + Console::errorText(error));
            }
        } else if (!FileOperations::unlinkItemAtPath(path, &error)) {
            Console::log(std::string(kPruneOperation) + " 3:Can not delete symlink " + path + " (" +
                         kindName(status) + ")\n " + Console::errorText(error));
        }
    }
}

void CloneCopyUtil::deleteFolderIgnoreStopThread(const std::string& path, bool ignoreStopThread) {
    auto stopped = [&] { return _stopThread && !ignoreStopThread; };
    if (!FileStat::ofItem(path) || stopped()) {
        return;
    }
    setLockForItemAtPath(false, path);
    clearAppendOnly(path);
    ZRUtils::clearExtendedAtributesAtPath(path);
    ZRUtils::clearACL(path);
    int error = 0;
    if (FileOperations::removeItemAtPath(path, &error) || !FileStat::ofItem(path)) {
        _openedFolders.erase(path);
        return;
    }
    const std::vector<std::string> children =
        platform::Directory::list(path).value_or(std::vector<std::string>{});
    for (const std::string& name : children) {
        if (stopped()) {
            return;
        }
        const std::string child = path + "/" + name;
        auto status = FileStat::ofItem(child);
        setLockForItemAtPath(false, child);
        clearAppendOnly(child);
        ZRUtils::clearExtendedAtributesAtPath(child);
        ZRUtils::clearACL(child);
        if (!status || status->kind == FileKind::Directory) {
            deleteFolderIgnoreStopThread(child, ignoreStopThread);
            continue;
        }
        int childError = 0;
        if (!FileOperations::removeItemAtPath(child, &childError)) {
            FileOperations::changeMode(child, 0777);
            int unlinkError = 0;
            if (!FileOperations::unlinkItemAtPath(child, &unlinkError)) {
                Console::log(std::string(kDeleteOperation) + " 4: Can not delete " + child + "\n " +
                             Console::errorText(unlinkError));
            }
            Console::log(std::string(kDeleteOperation) + ": fold error " +
                         Console::errorText(childError));
        }
    }
    if (FileStat::ofItem(path) && !stopped()) {
        if (!FileOperations::removeItemAtPath(path, &error)) {
            reportError(FileOperations::posixError(error, path), path,
                        "Impossible to delete folder (-2098)");
        }
    }
    _openedFolders.erase(path);
}

std::int16_t CloneCopyUtil::setLockForItemAtPath(bool locked, const std::string& path) {
    auto status = FileStat::ofItem(path);
    if (!status) {
        return -35;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (path.find("/dev/") == std::string::npos && name.find("dev") != std::string::npos) {
        return 0;
    }
    if (status->kind != FileKind::Regular && status->kind != FileKind::Directory) {
        return 0;
    }
    std::uint32_t flags = locked ? (status->bsdFlags | InodeFlags::kImmutable)
                                 : (status->bsdFlags & ~InodeFlags::kImmutable);
    int error = 0;
    if (InodeFlags::write(path, flags, &error) != 0) {
        Console::log(std::string("setLock: error trying to ") + (locked ? "lock" : "unlock") +
                     " file " + path + ": " + std::to_string(error) + " (" +
                     Console::errorText(error) + ")");
        return static_cast<std::int16_t>(error);
    }
    return 0;
}

std::optional<std::string> CloneCopyUtil::getHardLinkReferencePath(const std::string& sourcePath) {
    auto attributes = ZRUtils::attributesOfItemAtPath(sourcePath);
    if (!attributes) {
        return std::nullopt;
    }
    auto [entry, inserted] = _hardLinksInodes.try_emplace(
        attributes->systemFileNumber, model::VolumePaths::volumeRelativePath(sourcePath));
    if (inserted) {
        return std::nullopt;
    }
    return entry->second;
}

}  // namespace engine
