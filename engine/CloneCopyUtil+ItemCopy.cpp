// The copy of one item and, for a folder, of everything below it.

#include <filesystem>

#include "engine/CloneCopyUtil.h"
#include "engine/VEK_CopyFile.h"
#include "model/VolumePaths.h"
#include "platform/AccessControlList.h"
#include "platform/Console.h"
#include "platform/Directory.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/InodeFlags.h"
#include "services/VEK_FilesUtils.h"
#include "services/ZRAdditions.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using platform::FileOperations;
using platform::InodeFlags;
using services::ItemInfos;
using services::ItemType;
using services::ZRUtils;

constexpr std::uint32_t kUndeletableFlags = InodeFlags::kImmutable | InodeFlags::kAppendOnly;

bool exists(const ItemInfos& item) {
    return ZRAdditions::itemExistsAtPath(item.path, item.attributes);
}

bool existsAt(const std::string& path) {
    return platform::FileStat::ofItem(path).has_value();
}

void reread(ItemInfos& item) {
    item.attributes = ZRUtils::attributesOfItemAtPath(item.path);
}

std::string parentOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Both the lock and the append-only flag keep even root from removing or changing an item,
// so whatever the walk is about to change loses both first.
void unlock(const std::string& path) {
    auto status = platform::FileStat::ofItem(path);
    if (status &&
        (status->kind == platform::FileKind::Regular ||
         status->kind == platform::FileKind::Directory) &&
        (status->bsdFlags & kUndeletableFlags) != 0) {
        InodeFlags::write(path, status->bsdFlags & ~kUndeletableFlags);
    }
}

void unlockAndRemove(const std::string& path, int* error) {
    unlock(path);
    FileOperations::removeItemAtPath(path, error);
}

}  // namespace

int CloneCopyUtil::doesItemNeedsCopyFormAttrs(const ItemInfos& source,
                                              const ItemInfos& destination) {
    CopyDecision::Result result = CopyDecision::decide(
        source, destination, CopyDecision::Options{_env.compareDataInFiles}, _probe);
    if (result.contentComparisonFailed) {
        _log->logMessage("## Content comparison failed: " + source.path);
        platform::Console::log(
            "-[CloneCopyUtil doesItemNeedsCopyFormAttrs:destination:]    --   2244");
    }
    return result.decision;
}

bool CloneCopyUtil::isOnSourceVolume(const services::ItemAttributes& attributes) const {
    return _sourceDevice == 0 || attributes.systemNumber == _sourceDevice;
}

void CloneCopyUtil::logItem(const std::string& source, const std::string& destination,
                            int updateType) {
    _log->logInfos(LogItem{updateType, destination, source});
}

void CloneCopyUtil::copyItemWithInfos(ItemInfos source, ItemInfos destination) {
    if (_stopThread) {
        return;
    }
    const ItemType type = source.attributes ? source.attributes->type : ItemType::Unknown;
    if (type == ItemType::Regular || type == ItemType::SymbolicLink) {
        ++_nbFilesCopied;
    } else if (type == ItemType::Directory) {
        ++_nbFoldersCopied;
    }
    if (!_stopThread && !testDestinationDiskPresence()) {
        stopForLostDestination("2032", true);
        return;
    }
    switch (type) {
        case ItemType::Regular:
            copyRegularFile(source, destination);
            break;
        case ItemType::Directory:
            copyFolder(source, destination);
            break;
        case ItemType::SymbolicLink:
            copySymbolicLink(source, destination);
            break;
        default:
            removeItemOfOtherKind(source, destination);
            break;
    }
}

void CloneCopyUtil::copyRegularFile(ItemInfos& source, ItemInfos& destination) {
    const std::string& sourcePath = source.path;
    const std::string& destinationPath = destination.path;
    if (CopyDecision::isAliasFile(source)) {
        unlockAndRemove(destinationPath, nullptr);
        if (existsAt(destinationPath)) {
            platform::Console::log(
                "-[CloneCopyUtil copyItemWithInfos:toItemWithInfos:]: can't remove alias at path " +
                destinationPath);
        }
        destination.attributes.reset();
    }
    const bool creationAllowed =
        !_action.isItemFiltered(sourcePath) || _action.isItemCreationAllowed(sourcePath);

    if (source.attributes->referenceCount > 1) {
        if (auto reference = getHardLinkReferencePath(sourcePath)) {
            const std::string destinationVolume = _action.destinationVolumePath().value_or("");
            const std::string target =
                (destinationVolume == "/" ? "" : destinationVolume) + *reference;
            // Any other item under this name is replaced by the link, also a copy that still
            // shares its data with other names: a group whose first name was copied again
            // would otherwise fall apart into separate files.
            auto targetAttributes = ZRUtils::attributesOfItemAtPath(target);
            if (destination.attributes && destination.attributes->type == ItemType::Regular &&
                (!targetAttributes ||
                 targetAttributes->systemFileNumber != destination.attributes->systemFileNumber ||
                 targetAttributes->systemNumber != destination.attributes->systemNumber)) {
                unlockAndRemove(destinationPath, nullptr);
                reread(destination);
            }
            if (creationAllowed && !exists(destination)) {
                int error = 0;
                if (!FileOperations::linkItemAtPath(target, destinationPath, &error) &&
                    destinationPath.find("/var/db/dyld") == std::string::npos) {
                    reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                                "2031");
                }
            }
            reread(source);
            reread(destination);
            if (!source.attributes) {
                removeItemOfOtherKind(source, destination);
                return;
            }
        }
    }

    if (!creationAllowed) {
        if (exists(destination)) {
            int error = 0;
            unlock(destinationPath);
            if (!FileOperations::removeItemAtPath(destinationPath, &error)) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "173");
            }
        }
        return;
    }

    const int decision = doesItemNeedsCopyFormAttrs(source, destination);
    if (decision == CopyDecision::kUpToDate) {
        return;
    }
    openUpFolder(parentOf(destinationPath));
    if (decision == CopyDecision::kCopy) {
        if (exists(destination)) {
            int error = 0;
            unlock(destinationPath);
            if (!FileOperations::removeItemAtPath(destinationPath, &error)) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "173");
            }
        }
        if (existsAt(destinationPath)) {
            int error = 0;
            if (!FileOperations::unlinkItemAtPath(destinationPath, &error)) {
                platform::ErrorRecord unlinkError{ErrorList::kActionInfosDomain, 7, {}};
                unlinkError.userInfo.set(
                    "NSLocalizedDescriptionKey",
                    platform::Console::errorText(error) + ", " + std::to_string(error) + ".");
                unlinkError.userInfo.set(
                    "NSUnderlyingErrorKey",
                    FileOperations::posixError(error, destinationPath).archived());
                unlinkError.userInfo.set("NSFilePathErrorKey", destinationPath);
                reportError(unlinkError, destinationPath, "352");
            }
        }
        int error = 0;
        if (!FileOperations::copyItemAtPath(sourcePath, destinationPath, &error)) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "354");
        }
    }
    if (_log->fullLoggingMode()) {
        logItem(sourcePath, destinationPath, decision);
    }
    unlock(destinationPath);
    if (decision == CopyDecision::kUpdateAttributes) {
        applyAttributeSet(*source.attributes, destinationPath, sourcePath, "154");
    }
    // The copy itself gave the file its data, owner, mode and dates; what the platform's copy
    // doesn't carry follows.
    applyTrailingAttributes(sourcePath, destinationPath, "373");
    finalCheck();
}

void CloneCopyUtil::applyAttributeSet(const services::ItemAttributes& attributes,
                                      const std::string& destination,
                                      const std::string& reportedItem, const char* moreInfo) {
    int error = 0;
    if (!FileOperations::setAttributes(destination, attributes.ownerAccountID,
                                       attributes.groupOwnerAccountID, attributes.posixPermissions,
                                       attributes.modificationDate, &error)) {
        reportError(FileOperations::posixError(error, reportedItem), reportedItem, moreInfo);
    }
}

// Extended attributes, access list, visibility, then the flags with the lock: a locked or
// append-only item refuses every later change, so the flags come last.
void CloneCopyUtil::applyTrailingAttributes(const std::string& source,
                                            const std::string& destination,
                                            const char* flagsMoreInfo) {
    ZRUtils::testAndSetExtendedAttributesOfItemAtPath(source, destination);
    if (ZRUtils::itemHasAcl(source)) {
        ZRUtils::copyACLFromItem(source, destination);
    } else if (ZRUtils::itemHasAcl(destination)) {
        ZRUtils::clearACL(destination);
    }
    services::VEK_FilesUtils::setVisible(destination, services::VEK_FilesUtils::isVisible(source));
    auto sourceStatus = platform::FileStat::ofItem(source);
    auto destinationStatus = platform::FileStat::ofItem(destination);
    if (!sourceStatus || !destinationStatus ||
        destinationStatus->kind == platform::FileKind::SymbolicLink) {
        return;
    }
    int error = 0;
    if (InodeFlags::write(destination, sourceStatus->bsdFlags & InodeFlags::kMapped, &error) != 0) {
        if (std::string_view(flagsMoreInfo) == "562") {
            platform::Console::log(
                "-[CloneCopyUtil copyItemWithInfos:toItemWithInfos:] error errChflags " +
                std::to_string(error));
        }
        platform::ErrorRecord flagsError{kErrorDomain, -1, {}};
        flagsError.userInfo.set("NSLocalizedDescriptionKey", platform::Console::errorText(error));
        flagsError.userInfo.set("NSUnderlyingErrorKey",
                                FileOperations::posixError(error, destination).archived());
        flagsError.userInfo.set("NSFilePathErrorKey", destination);
        reportError(flagsError, source, flagsMoreInfo);
    }
}

void CloneCopyUtil::openUpFolder(const std::string& path) {
    // Every change to the destination opens up its folder first.
    _destinationWatch.noteWrite();
    if (_openedFolders.count(path) != 0) {
        return;
    }
    auto status = platform::FileStat::ofItem(path);
    if (!status || status->kind != platform::FileKind::Directory) {
        return;
    }
    if (status->bsdFlags != 0) {
        InodeFlags::write(path, 0);
    }
    ZRUtils::clearExtendedAtributesAtPath(path);
    ZRUtils::clearACL(path);
    FileOperations::changeMode(path, 0777);
    _openedFolders.insert(path);
}

bool CloneCopyUtil::languageFolderIsSkipped(const std::string& sourcePath) const {
    const std::string name = lastComponent(sourcePath);
    if (!endsWith(name, "lproj")) {
        return false;
    }
    if (_action.type() == model::OstrelAction::kTypeMiniSystem) {
        return !ZRUtils::canCopyLprojAtPath(sourcePath);
    }
    if (_action.copyAllLanguages()) {
        return false;
    }
    for (const model::LanguageChoice& language :
         _action.languagesToCopy().value_or(std::vector<model::LanguageChoice>{})) {
        if (language.lprojFolderName == name) {
            return false;
        }
    }
    return true;
}

void CloneCopyUtil::copyFolder(ItemInfos& source, ItemInfos& destination) {
    const std::string& sourcePath = source.path;
    const std::string& destinationPath = destination.path;
    if (sourcePath.find("/Library/Mobile Documents.") != std::string::npos ||
        languageFolderIsSkipped(sourcePath)) {
        if (exists(destination)) {
            deleteFolder(destinationPath);
        }
        finalCheck();
        return;
    }
    openUpFolder(parentOf(destinationPath));

    const bool filtered = _action.isItemFiltered(sourcePath);
    const bool creationAllowed = !filtered || _action.isItemCreationAllowed(sourcePath);
    bool contentsIgnored = filtered && _action.isItemContentIgnored(sourcePath);
    // Another file system mounted inside the source is created but never entered.
    if (!isOnSourceVolume(*source.attributes)) {
        contentsIgnored = true;
    }
    bool applyAttributes = false;
    if (creationAllowed) {
        int error = 0;
        if (!exists(destination)) {
            if (!FileOperations::createDirectoryAtPath(destinationPath, false, &error)) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "279");
            }
        } else if (destination.attributes->type != ItemType::Directory) {
            unlockAndRemove(destinationPath, nullptr);
            FileOperations::unlinkItemAtPath(destinationPath, nullptr);
            if (!FileOperations::createDirectoryAtPath(destinationPath, false, &error)) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "280");
            }
        }
        openUpFolder(destinationPath);
        if (!_log->fullLoggingMode() &&
            std::filesystem::path(lastComponent(sourcePath)).extension().empty()) {
            logItem(sourcePath, destinationPath, LogItem::kCopy);
        }
        applyAttributes = true;
    } else if (destination.attributes && destination.attributes->type == ItemType::Directory) {
        deleteFolder(destinationPath);
    } else if (destination.attributes) {
        unlockAndRemove(destinationPath, nullptr);
    }

    if (!contentsIgnored) {
        copyFolderContents(sourcePath, destinationPath);
    } else if (isOnSourceVolume(*source.attributes)) {
        deleteFolder(destinationPath);
        if (creationAllowed && !_stopThread) {
            FileOperations::createDirectoryAtPath(destinationPath, true, nullptr);
            _openedFolders.erase(destinationPath);
            openUpFolder(destinationPath);
        }
    }

    // A stopped walk still gives each folder it opened up its attributes back while the
    // walk unwinds, unless the destination is gone; it creates nothing more.
    if (applyAttributes &&
        (!_stopThread || (existsAt(destinationPath) && testDestinationDiskPresence()))) {
        applyFolderAttributes(source, destinationPath);
    } else {
        _openedFolders.erase(destinationPath);
    }
    finalCheck();
}

void CloneCopyUtil::applyFolderAttributes(const ItemInfos& source, const std::string& destination) {
    if (!existsAt(destination)) {
        FileOperations::createDirectoryAtPath(destination, true, nullptr);
    }
    openUpFolder(destination);
    _openedFolders.erase(destination);
    applyAttributeSet(*source.attributes, destination, source.path, "243");
    applyTrailingAttributes(source.path, destination, "562");
}

void CloneCopyUtil::copyFolderContents(const std::string& source, const std::string& destination) {
    removeMissingFilesFromFolder(source, destination);
    int error = 0;
    auto names = platform::Directory::list(source, &error);
    if (!names) {
        reportError(FileOperations::posixError(error, source), source, "815");
        return;
    }
    for (const std::string& name : *names) {
        if (_stopThread) {
            break;
        }
        ItemInfos sourceItem = ZRUtils::itemInfosAtPath(source + "/" + name);
        ItemInfos destinationItem = ZRUtils::itemInfosAtPath(destination + "/" + name);
        setCurrentItem(sourceItem.path);
        if (!checkDestinationBetweenItems("2033", "2034")) {
            break;
        }
        copyItemWithInfos(std::move(sourceItem), std::move(destinationItem));
    }
}

void CloneCopyUtil::copySymbolicLink(ItemInfos& source, ItemInfos& destination) {
    const std::string& sourcePath = source.path;
    const std::string& destinationPath = destination.path;
    if (_action.isItemFiltered(sourcePath) && !_action.isItemCreationAllowed(sourcePath)) {
        finalCheck();
        return;
    }
    if (doesItemNeedsCopyFormAttrs(source, destination) == CopyDecision::kUpToDate) {
        finalCheck();
        return;
    }
    int error = 0;
    if (exists(destination)) {
        unlock(destinationPath);
        if (!FileOperations::removeItemAtPath(destinationPath, &error)) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 500");
        }
    } else if (existsAt(destinationPath)) {
        if (!FileOperations::removeItemAtPath(destinationPath, &error)) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 557");
        }
    }
    if (!existsAt(destinationPath)) {
        openUpFolder(parentOf(destinationPath));
        if (!FileOperations::copyItemAtPath(sourcePath, destinationPath, &error)) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 526");
        }
    }
    finalCheck();
}

void CloneCopyUtil::removeItemOfOtherKind(ItemInfos& source, ItemInfos& destination) {
    if (existsAt(destination.path)) {
        int error = 0;
        unlock(destination.path);
        if (!FileOperations::removeItemAtPath(destination.path, &error)) {
            reportError(FileOperations::posixError(error, source.path), source.path,
                        "Del other 596");
        }
    }
    finalCheck();
}

}  // namespace engine
