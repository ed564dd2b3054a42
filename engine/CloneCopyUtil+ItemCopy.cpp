// The copy of one item and, for a folder, of everything below it.

#include <fcntl.h>
#include <algorithm>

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
#include "platform/UniqueFd.h"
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

int openFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void unlockAndRemove(const std::string& path, int* error) {
    unlock(path);
    FileOperations::removeItemAtPath(path, error);
}

// The same for an item whose infos were just read: its flags are known, so only an item that
// has one of them is written to. False when the flags could not be cleared.
bool unlock(const ItemInfos& item) {
    const services::ItemAttributes& attributes = *item.attributes;
    if ((attributes.type != ItemType::Regular && attributes.type != ItemType::Directory) ||
        (attributes.fileFlags & kUndeletableFlags) == 0) {
        return true;
    }
    return InodeFlags::write(item.path, attributes.fileFlags & ~kUndeletableFlags) == 0;
}

// Removes an item whose infos were just read; a file or link is unlinked at once.
bool remove(const ItemInfos& item, int* error) {
    if (item.attributes->type == ItemType::Directory) {
        return FileOperations::removeItemAtPath(item.path, error);
    }
    return FileOperations::unlinkItemAtPath(item.path, error);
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
    const std::string parent = parentOf(destinationPath);
    openUpFolder(parent);
    // What the trailing steps need to know of the destination, when it is known without
    // reading it again; nothing makes them read it.
    std::optional<KnownDestination> known;
    if (decision == CopyDecision::kCopy) {
        bool removed = !destination.attributes;
        if (destination.attributes) {
            int error = 0;
            unlock(destination);
            removed = remove(destination, &error);
            if (!removed) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "173");
            }
        }
        if (!removed && existsAt(destinationPath)) {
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
        _destinationWatch.noteWrite(source.attributes->size);
        FileOperations::CopyHints hints{platform::FileKind::Regular, std::nullopt};
        if (auto folder = _openedFolders.find(parent); folder != _openedFolders.end()) {
            hints.destinationDevice = folder->second.device;
        }
        if (FileOperations::copyItemAtPath(sourcePath, destinationPath, hints, &error)) {
            // A new file: only data, owner, group, mode and dates so far.
            known = freshItemIn(parent);
        } else {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "354");
        }
    }
    if (_log->fullLoggingMode()) {
        logItem(sourcePath, destinationPath, decision);
    }
    if (decision == CopyDecision::kUpdateAttributes) {
        if (unlock(destination)) {
            const services::ItemAttributes& attributes = *destination.attributes;
            known =
                KnownDestination{ZRUtils::attributeNamesOf(attributes), attributes.hasExtendedAcl(),
                                 attributes.fileFlags & ~kUndeletableFlags};
        }
        applyAttributeSet(*source.attributes, destinationPath, sourcePath, "154");
    } else if (!known) {
        unlock(destinationPath);
    }
    // The copy itself gave the file its data, owner, mode and dates; what the platform's copy
    // doesn't carry follows.
    applyTrailingAttributes(source, destinationPath, known, "373");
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
//
// With the destination known, each step is taken only where it changes something: the
// source's side comes from its infos, and the destination holds the source's Finder
// information (or none) once its attributes were copied.
void CloneCopyUtil::applyTrailingAttributes(const ItemInfos& source, const std::string& destination,
                                            const std::optional<KnownDestination>& known,
                                            const char* flagsMoreInfo) {
    std::optional<std::uint32_t> sourceFlags;
    std::optional<std::uint32_t> destinationFlags;
    if (known && source.attributes) {
        const services::ItemAttributes& attributes = *source.attributes;
        bool attributesCopied = true;
        if (!attributes.extendedAttributeNames.empty() || !known->attributeNames.empty()) {
            attributesCopied = ZRUtils::testAndSetExtendedAttributesOfItemAtPath(
                source, destination, known->attributeNames);
        }
        if (attributes.hasExtendedAcl()) {
            ZRUtils::copyACLFromItem(source.path, destination);
        } else if (known->hasAcl) {
            ZRUtils::clearACL(destination);
        }
        const bool withFinderInfo =
            attributes.hasExtendedAttributeNamed(ZRUtils::kFinderInfoName) ||
            (!attributesCopied &&
             std::find(known->attributeNames.begin(), known->attributeNames.end(),
                       ZRUtils::kFinderInfoName) != known->attributeNames.end());
        if (withFinderInfo) {
            services::VEK_FilesUtils::setVisible(destination,
                                                 services::VEK_FilesUtils::isVisible(source.path));
        }
        sourceFlags = attributes.fileFlags;
        destinationFlags = known->flags;
    } else {
        ZRUtils::testAndSetExtendedAttributesOfItemAtPath(source.path, destination);
        if (ZRUtils::itemHasAcl(source.path)) {
            ZRUtils::copyACLFromItem(source.path, destination);
        } else if (ZRUtils::itemHasAcl(destination)) {
            ZRUtils::clearACL(destination);
        }
        services::VEK_FilesUtils::setVisible(destination,
                                             services::VEK_FilesUtils::isVisible(source.path));
        auto sourceStatus = platform::FileStat::ofItem(source.path);
        auto destinationStatus = platform::FileStat::ofItem(destination);
        if (!sourceStatus || !destinationStatus ||
            destinationStatus->kind == platform::FileKind::SymbolicLink) {
            return;
        }
        sourceFlags = sourceStatus->bsdFlags;
    }
    const std::uint32_t wanted = *sourceFlags & InodeFlags::kMapped;
    if (destinationFlags && (*destinationFlags & InodeFlags::kMapped) == wanted) {
        return;
    }
    int error = 0;
    if (InodeFlags::write(destination, wanted, &error) != 0) {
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
        reportError(flagsError, source.path, flagsMoreInfo);
    }
}

void CloneCopyUtil::openUpFolder(const std::string& path, const services::ItemAttributes* known) {
    // Every change to the destination opens up its folder first.
    _destinationWatch.noteWrite();
    if (_openedFolders.count(path) != 0) {
        return;
    }
    std::optional<services::ItemAttributes> read;
    if (known == nullptr) {
        read = ZRUtils::attributesOfItemAtPath(path);
        known = read ? &*read : nullptr;
    }
    if (known == nullptr || known->type != ItemType::Directory) {
        return;
    }
    OpenedFolder opened;
    opened.device = known->systemNumber;
    opened.clean = true;
    if (known->fileFlags != 0) {
        opened.clean = InodeFlags::write(path, 0) == 0;
    }
    const std::vector<std::string> names = ZRUtils::attributeNamesOf(*known);
    if (!names.empty()) {
        opened.clean = ZRUtils::clearExtendedAtributesAtPath(path, names) && opened.clean;
        opened.keepsResourceFork =
            std::find(names.begin(), names.end(), ZRUtils::kResourceForkName) != names.end();
    }
    opened.clean = ZRUtils::clearACL(path, *known) && opened.clean;
    if (known->posixPermissions != 0777) {
        FileOperations::changeMode(path, 0777);
    }
    _openedFolders.emplace(path, opened);
}

std::optional<CloneCopyUtil::KnownDestination> CloneCopyUtil::freshItemIn(
    const std::string& folder) const {
    auto opened = _openedFolders.find(folder);
    if (opened == _openedFolders.end() || !opened->second.clean) {
        return std::nullopt;
    }
    return KnownDestination{};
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
    // A folder made here is empty and, in an opened-up folder, has inherited nothing.
    bool destinationIsNew = false;
    if (creationAllowed) {
        int error = 0;
        if (!destination.attributes) {
            destinationIsNew =
                FileOperations::createDirectoryAtPath(destinationPath, false, &error);
            if (!destinationIsNew) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "279");
            }
        } else if (destination.attributes->type != ItemType::Directory) {
            unlockAndRemove(destinationPath, nullptr);
            FileOperations::unlinkItemAtPath(destinationPath, nullptr);
            destinationIsNew =
                FileOperations::createDirectoryAtPath(destinationPath, false, &error);
            if (!destinationIsNew) {
                reportError(FileOperations::posixError(error, destinationPath), destinationPath,
                            "280");
            }
        }
        const services::ItemAttributes* known = destinationIsNew         ? nullptr
                                                : destination.attributes ? &*destination.attributes
                                                                         : nullptr;
        services::ItemAttributes made;
        if (destinationIsNew) {
            if (auto parent = _openedFolders.find(parentOf(destinationPath));
                parent != _openedFolders.end() && parent->second.clean) {
                made.type = ItemType::Directory;
                made.systemNumber = parent->second.device;
                known = &made;
            }
        }
        openUpFolder(destinationPath, known);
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
        copyFolderContents(sourcePath, destinationPath, destinationIsNew);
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
    // A folder still opened up is known to be there: only deleting it forgets it.
    if (_openedFolders.count(destination) == 0 && !existsAt(destination)) {
        FileOperations::createDirectoryAtPath(destination, true, nullptr);
    }
    openUpFolder(destination);
    std::optional<KnownDestination> known;
    if (auto opened = _openedFolders.find(destination);
        opened != _openedFolders.end() && opened->second.clean) {
        known = KnownDestination{};
        if (opened->second.keepsResourceFork) {
            known->attributeNames.push_back(ZRUtils::kResourceForkName);
        }
    }
    _openedFolders.erase(destination);
    applyAttributeSet(*source.attributes, destination, source.path, "243");
    applyTrailingAttributes(source, destination, known, "562");
}

void CloneCopyUtil::copyFolderContents(const std::string& source, const std::string& destination,
                                       bool destinationIsNew) {
    int error = 0;
    auto names = platform::Directory::list(source, &error);
    if (!destinationIsNew) {
        if (names) {
            removeMissingFilesFromFolder(source, destination, names);
        } else {
            removeMissingFilesFromFolder(source, destination);
        }
    }
    if (!names) {
        reportError(FileOperations::posixError(error, source), source, "815");
        return;
    }
    // Both folders stay open while their items are read, so that each item's status and
    // attribute names are looked up by name in the folder instead of by the whole path. A
    // folder that cannot be opened (out of descriptors in a very deep tree) is read by path.
    const platform::UniqueFd sourceFolder(openFolder(source));
    const platform::UniqueFd destinationFolder(destinationIsNew ? -1 : openFolder(destination));
    for (const std::string& name : *names) {
        if (_stopThread) {
            break;
        }
        ItemInfos sourceItem = ZRUtils::itemInfosInFolder(sourceFolder.get(), source, name);
        ItemInfos destinationItem =
            destinationIsNew
                ? ItemInfos{destination + "/" + name, std::nullopt}
                : ZRUtils::itemInfosInFolder(destinationFolder.get(), destination, name);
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
    // The infos were just read: an item they describe is there (a link itself counts), and
    // once it was removed the path is free.
    bool free = false;
    if (destination.attributes) {
        unlock(destination);
        free = remove(destination, &error);
        if (!free) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 500");
        }
    } else if (existsAt(destinationPath)) {
        free = FileOperations::removeItemAtPath(destinationPath, &error);
        if (!free) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 557");
        }
    } else {
        free = true;
    }
    if (free || !existsAt(destinationPath)) {
        openUpFolder(parentOf(destinationPath));
        if (!FileOperations::copyItemAtPath(sourcePath, destinationPath, &error)) {
            reportError(FileOperations::posixError(error, sourcePath), sourcePath, "Symlink 526");
        }
    }
    finalCheck();
}

void CloneCopyUtil::removeItemOfOtherKind(ItemInfos& source, ItemInfos& destination) {
    if (destination.attributes) {
        int error = 0;
        unlock(destination);
        if (!remove(destination, &error)) {
            reportError(FileOperations::posixError(error, source.path), source.path,
                        "Del other 596");
        }
    }
    finalCheck();
}

}  // namespace engine
