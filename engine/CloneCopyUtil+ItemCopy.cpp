// The copy of one item and, for a folder, of everything below it.

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/CloneCopyUtil.h"
#include "engine/ItemMetadata.h"
#include "platform/Console.h"
#include "platform/FileOperations.h"
#include "platform/InodeFlags.h"
#include "services/VEK_FilesUtils.h"
#include "services/ZRUtils.h"

namespace engine {

namespace {

using platform::FileKind;
using platform::FileOperations;
using platform::InodeFlags;
using platform::UniqueFd;
using services::ItemAttributes;
using services::ItemInfos;
using services::ItemType;
using services::ZRUtils;

// Immutable and append-only: the two flags cleared from a destination folder or item before it is
// changed, renamed over, removed or given a new link.
constexpr std::uint32_t kBlockingFlags = InodeFlags::kImmutable | InodeFlags::kAppendOnly;

// Used for the "lproj" test: "en.lproj" matches, and so does a name that is exactly "lproj".
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only regular files, folders and links have a kind of their own; every other item type maps to
// Unknown.
FileKind kindOf(ItemType type) {
    switch (type) {
        case ItemType::Regular:
            return FileKind::Regular;
        case ItemType::Directory:
            return FileKind::Directory;
        case ItemType::SymbolicLink:
            return FileKind::SymbolicLink;
        default:
            return FileKind::Unknown;
    }
}

// Only kind, flags, device and inode are filled: what unlockItem needs to open an item and rewrite
// its flags.
platform::FileStatus statusOf(const ItemAttributes& attributes) {
    platform::FileStatus status;
    status.kind = kindOf(attributes.type);
    status.bsdFlags = attributes.fileFlags;
    status.device = attributes.systemNumber;
    status.inode = attributes.systemFileNumber;
    return status;
}

// The flags step reports under the caller's flagsInfo, owner and mode under its attributesInfo;
// the remaining steps have fixed labels of their own.
const char* stepInfo(MetadataFailure::Step step, const char* attributesInfo,
                     const char* flagsInfo) {
    switch (step) {
        case MetadataFailure::Step::Flags:
            return flagsInfo;
        case MetadataFailure::Step::Attribute:
            return "Attributes 157";
        case MetadataFailure::Step::AccessList:
            return "ACL 155";
        case MetadataFailure::Step::Dates:
            return "Dates 156";
        case MetadataFailure::Step::Read:
            return "Attributes 817";
        case MetadataFailure::Step::OwnerAndMode:
            break;
    }
    return attributesInfo;
}

}  // namespace

int CloneCopyUtil::doesItemNeedsCopyFormAttrs(const ItemInfos& source,
                                              const ItemInfos& destination) {
    // The decision comes from CopyDecision::decide with the run's content-comparison setting and
    // _dateGranularity. A failed content comparison is logged and noted on the console, but the
    // decision returned is still used.
    CopyDecision::Result result = CopyDecision::decide(
        source, destination, CopyDecision::Options{_env.compareDataInFiles, _dateGranularity},
        _probe);
    if (result.contentComparisonFailed) {
        _log->logMessage("## Content comparison failed: " + source.path);
        platform::Console::log(
            "-[CloneCopyUtil doesItemNeedsCopyFormAttrs:destination:]    --   2244");
    }
    return result.decision;
}

void CloneCopyUtil::logItem(const std::string& source, const std::string& destination,
                            int updateType) {
    // LogItem takes the destination before the source, the reverse of this method's parameter
    // order.
    _log->logInfos(LogItem{updateType, destination, source});
}

void CloneCopyUtil::reportFailure(int error, const std::string& path, const char* moreInfo) {
    reportError(FileOperations::posixError(error, path), path, moreInfo);
}

std::string CloneCopyUtil::relativeOf(const Level& level, const std::string& name) const {
    return platform::OpenFolder::pathIn(level.relative, name);
}

// Levels that hold no filtered item skip the filter lookup; otherwise an item may be made when it
// is not filtered or its filter still allows creation.
bool CloneCopyUtil::creationAllowed(const Level& level, const std::string& name) const {
    if (!level.holdsFilteredItems) {
        return true;
    }
    const std::string relative = relativeOf(level, name);
    return !_action.isVolumeItemFiltered(relative) || _action.isVolumeItemCreationAllowed(relative);
}

bool CloneCopyUtil::hiddenAtTop(const Level& level, const std::string& name) const {
    // Only the names home, net and dev directly under the root of the walk; applyMetadata and
    // replaceFile then force them invisible.
    return level.relative == "/" && (name == "home" || name == "net" || name == "dev");
}

void CloneCopyUtil::copyItemWithInfos(Level& level, SourceReadAhead::Item item,
                                      ItemInfos destination) {
    ItemInfos& source = item.infos;
    if (_stopThread) {
        return;
    }
    // The counters are raised before any check below, so they include items that are then skipped
    // or fail.
    const ItemType type = source.attributes ? source.attributes->type : ItemType::Unknown;
    if (type == ItemType::Regular || type == ItemType::SymbolicLink) {
        ++_nbFilesCopied;
    } else if (type == ItemType::Directory) {
        ++_nbFoldersCopied;
    }
    // A destination disk that has gone away stops the whole run rather than failing item by item.
    if (!_stopThread && !testDestinationDiskPresence()) {
        stopForLostDestination("2032", true);
        return;
    }
    if (level.destination == nullptr) {
        return;  // its folder couldn't be made or opened, which was reported
    }
    // An item that is there but can't be read is not a missing one: its backup stays.
    if (!source.attributes && source.statusError != ENOENT) {
        reportFailure(source.statusError, source.path, "Status 816");
        return;
    }
    // An item whose attribute names can't be listed is neither copied nor pruned.
    if (source.attributes && source.attributes->attributeListError != 0) {
        reportFailure(source.attributes->attributeListError, source.path, "Attributes 817");
        return;
    }
    // A destination that can't be examined is left untouched rather than treated as absent and
    // overwritten.
    if (!destination.attributes && destination.statusError != ENOENT) {
        reportFailure(destination.statusError, destination.path, "Status 818");
        return;
    }
    switch (type) {
        case ItemType::Regular:
            copyRegularFile(level, source, destination);
            break;
        case ItemType::Directory:
            copyFolder(level, item, destination);
            break;
        case ItemType::SymbolicLink:
            copySymbolicLink(level, source, destination);
            break;
        // A source that vanished after the listing (no attributes, ENOENT) arrives here as
        // Unknown: nothing is reported and its destination counterpart is removed.
        default:
            removeItemOfOtherKind(level, source, destination);
            break;
    }
}

void CloneCopyUtil::unlockFolder(Level& level) {
    // level.unlocked is set before the status is read, so each level makes one attempt whether or
    // not it succeeds, and the cleared flags stay cleared for the rest of the level.
    if (level.unlocked || level.destination == nullptr) {
        return;
    }
    level.unlocked = true;
    auto status = level.destination->status();
    if (status && (status->bsdFlags & kBlockingFlags) != 0) {
        int error = 0;
        if (InodeFlags::writeOpen(level.destination->fd(), status->bsdFlags & ~kBlockingFlags,
                                  &error) != 0) {
            reportFailure(error, level.destination->path(), "562");
        }
    }
}

bool CloneCopyUtil::unlockItem(int folder, const std::string& name,
                               const platform::FileStatus& status) {
    // Returns true without touching the item when neither blocking flag is set; otherwise true
    // only when the item opens and its flags are rewritten without those bits.
    if ((status.bsdFlags & kBlockingFlags) == 0) {
        return true;
    }
    UniqueFd item = FileOperations::openItem(folder, name, status.kind);
    return item && InodeFlags::writeOpen(item.get(), status.bsdFlags & ~kBlockingFlags) == 0;
}

bool CloneCopyUtil::removeDestinationItem(Level& level, const ItemInfos& destination,
                                          const std::string& reportedItem, const char* moreInfo) {
    // Nothing at the destination counts as removed.
    if (!destination.attributes) {
        return true;
    }
    unlockFolder(level);
    const platform::FileStatus status = statusOf(*destination.attributes);
    int error = 0;
    // A folder goes through deleteFolder, and any failure there is reported as ENOTEMPTY, whatever
    // its cause.
    if (destination.attributes->type == ItemType::Directory) {
        if (deleteFolder(*level.destination, destination.name, true)) {
            return true;
        }
        error = ENOTEMPTY;
    } else {
        unlockItem(level.destination->fd(), destination.name, status);
        // ENOENT counts as success: the item is already gone.
        if (FileOperations::unlinkAt(level.destination->fd(), destination.name, false, &error) ||
            error == ENOENT) {
            return true;
        }
    }
    // reportedItem lets callers report under either the source path or the destination path;
    // moreInfo labels the failure.
    reportFailure(error, reportedItem, moreInfo);
    return false;
}

void CloneCopyUtil::copyRegularFile(Level& level, ItemInfos& source, ItemInfos& destination) {
    // An item the filters forbid is not made, and an earlier copy of it is removed.
    if (!creationAllowed(level, source.name)) {
        if (destination.attributes) {
            removeDestinationItem(level, destination, destination.path, "173");
        }
        return;
    }
    // Alias files are copied again at every run.
    if (CopyDecision::isAliasFile(source) && destination.attributes) {
        if (!removeDestinationItem(level, destination, destination.path, "173")) {
            platform::Console::log(
                "-[CloneCopyUtil copyItemWithInfos:toItemWithInfos:]: can't remove alias at path " +
                destination.path);
            return;
        }
        // Resetting the attributes makes the decision below and replaceFile treat the name as
        // free.
        destination.attributes.reset();
    }

    // source.attributes is set here, because copyItemWithInfos sends only items typed Regular,
    // which requires attributes. A reference count above one marks a file with other names; such a
    // group is copied once and linked.
    const bool linked = source.attributes->referenceCount > 1;
    if (linked) {
        if (const HardLinkCopy* reference = getHardLinkReferencePath(*source.attributes)) {
            // linkToReference returns false only when the group's copy can't be opened or isn't a
            // regular file; then this name is copied like any other.
            if (linkToReference(level, *reference, destination)) {
                finalCheck();
                return;
            }
            // No earlier name to link to: this one is copied and becomes the group's first.
        }
    }

    const int decision = doesItemNeedsCopyFormAttrs(source, destination);
    if (decision == CopyDecision::kUpToDate) {
        // An up-to-date file with other names still becomes the group's reference, with its
        // current destination attributes, so later names link to it.
        if (linked) {
            recordHardLink(*source.attributes, relativeOf(level, source.name),
                           &*destination.attributes);
        }
        return;
    }
    bool done = false;
    // kCopy replaces the whole file. Any decision other than kUpToDate and kCopy keeps the data
    // and rewrites only the metadata of the existing file.
    if (decision == CopyDecision::kCopy) {
        done = replaceFile(level, source, destination);
    } else {
        UniqueFd sourceFd =
            FileOperations::openItem(level.source->fd(), source.name, FileKind::Regular);
        int error = 0;
        UniqueFd destinationFd = FileOperations::openItem(level.destination->fd(), destination.name,
                                                          FileKind::Regular, &error);
        if (!sourceFd) {
            reportFailure(errno, source.path, "154");
        } else if (!destinationFd) {
            reportFailure(error, destination.path, "154");
        } else {
            applyMetadata(level, sourceFd.get(), source, destinationFd.get(),
                          destination.attributes, "154", "373");
            done = true;
        }
    }
    if (done && _log->fullLoggingMode()) {
        logItem(source.path, destination.path, decision);
    }
    // The group's reference is recorded only after a copy or a metadata update that went through.
    if (done && linked) {
        recordHardLink(*source.attributes, relativeOf(level, source.name));
    }
    finalCheck();
}

// The data goes into a temporary file in the destination folder, which receives its metadata and
// is then renamed over the name, so the old copy stays intact until the rename. Every failure
// after the temporary file exists goes through discard, which closes and unlinks it.
bool CloneCopyUtil::replaceFile(Level& level, ItemInfos& source, const ItemInfos& destination) {
    int error = 0;
    UniqueFd in =
        FileOperations::openItem(level.source->fd(), source.name, FileKind::Regular, &error);
    if (!in) {
        reportFailure(error, source.path, "354");
        return false;
    }
    unlockFolder(level);
    std::string temporary;
    UniqueFd out = FileOperations::createTemporaryFile(level.destination->fd(), &temporary, &error);
    if (!out) {
        reportFailure(error, destination.path, "354");
        return false;
    }
    auto discard = [&](int failure, const std::string& reported, const char* moreInfo) {
        out.reset();
        FileOperations::unlinkAt(level.destination->fd(), temporary, false);
        reportFailure(failure, reported, moreInfo);
        return false;
    };
    // The expected write volume is noted before the data is copied.
    _destinationWatch.noteWrite(source.attributes->size);
    if (!FileOperations::copyData(in.get(), out.get(), _destinationDevice, &error)) {
        return discard(error, source.path, "354");
    }
    // The new file holds nothing yet but what its folder handed down (a default access list).
    std::optional<ItemMetadata> current = ItemMetadata::read(out.get(), &error);
    if (!current) {
        return discard(error, destination.path, "354");
    }
    // The wanted metadata comes from the open source descriptor together with the attributes read
    // at listing.
    std::optional<ItemMetadata> wanted = ItemMetadata::read(in.get(), *source.attributes, &error);
    if (!wanted) {
        return discard(error, source.path, "Attributes 817");
    }
    if (hiddenAtTop(level, source.name)) {
        wanted->forceInvisible();
    }
    // The flags wait until the file has its name: a locked file can't be renamed.
    const std::uint32_t flags = wanted->flags;
    wanted->flags = 0;
    std::vector<MetadataFailure> failures;
    wanted->applyTo(out.get(), *current, 1, &failures);
    // An owner or mode the destination refuses would give the new copy to the wrong user:
    // the old copy stays, and the refusal is reported.
    auto refused = std::find_if(failures.begin(), failures.end(), [](const MetadataFailure& f) {
        return f.step == MetadataFailure::Step::OwnerAndMode;
    });
    // The refusal discards the copy only when there is a regular file to keep. With no
    // destination, or one of another kind, the copy goes ahead and the refusal is reported with
    // the other failures.
    if (refused != failures.end() && destination.attributes &&
        destination.attributes->type == ItemType::Regular) {
        return discard(refused->error, source.path, "154");
    }
    if (destination.attributes && destination.attributes->type == ItemType::Directory) {
        // A folder can't be renamed over; it goes first.
        if (!removeDestinationItem(level, destination, source.path, "Del other 596")) {
            return discard(ENOTEMPTY, destination.path, "173");
        }
    } else if (destination.attributes &&
               (destination.attributes->fileFlags & kBlockingFlags) != 0) {
        unlockItem(level.destination->fd(), destination.name, statusOf(*destination.attributes));
    }
    if (!FileOperations::renameAt(level.destination->fd(), temporary, destination.name, &error)) {
        return discard(error, destination.path, "352");
    }
    // Only the bits within kMapped are written back after the rename; a failure there joins the
    // list as a flags failure.
    if ((flags & InodeFlags::kMapped) != 0 &&
        InodeFlags::writeOpen(out.get(), flags & InodeFlags::kMapped, &error) != 0) {
        failures.push_back({MetadataFailure::Step::Flags, {}, error});
    }
    // The copy is in place by now: the remaining failures are reported, but the result is still
    // true.
    reportMetadataFailures(failures, source.path, "154", "373");
    return true;
}

bool CloneCopyUtil::linkToReference(Level& level, const HardLinkCopy& copy,
                                    ItemInfos& destination) {
    // Already a name of the group's copy as the walk read it (an earlier run left it so):
    // nothing to open.
    if (copy.isItem(destination)) {
        return true;
    }
    const std::string& reference = copy.path;
    int error = 0;
    // The reference path is opened beneath the destination root.
    UniqueFd target = _destinationRoot->openBeneath(reference, &error);
    if (!target) {
        return false;
    }
    auto targetStatus = platform::FileStat::ofDescriptor(target.get());
    // Returns false, so the caller falls back to a plain copy, when the reference is missing or
    // not a regular file.
    if (!targetStatus || targetStatus->kind != FileKind::Regular) {
        return false;
    }
    if (destination.attributes && destination.attributes->systemFileNumber == targetStatus->inode &&
        destination.attributes->systemNumber == targetStatus->device) {
        return true;  // already a name of the group's copy
    }
    // Whatever the destination holds under this name, a folder included, gives way.
    if (destination.attributes &&
        !removeDestinationItem(level, destination, destination.path, "2031")) {
        return true;  // reported; copying over it would fail the same way
    }
    unlockFolder(level);
    bool made =
        FileOperations::linkItem(target.get(), level.destination->fd(), destination.name, &error);
    // Example: for reference "/x/y" the folder "/x" is opened beneath the root and "y" within it;
    // for "/y" the parent part is empty and the root's own descriptor is used. The original flags
    // are written back whether or not the second link succeeded.
    if (!made && error == EPERM && (targetStatus->bsdFlags & kBlockingFlags) != 0) {
        // A locked file takes no new name: unlocked for the link, locked again.
        std::string parent = reference.substr(0, reference.find_last_of('/'));
        std::string name = reference.substr(reference.find_last_of('/') + 1);
        UniqueFd folder = parent.empty() ? UniqueFd() : _destinationRoot->openBeneath(parent);
        int folderFd = parent.empty() ? _destinationRoot->fd() : folder.get();
        UniqueFd writable = FileOperations::openItem(folderFd, name, FileKind::Regular);
        if (writable &&
            InodeFlags::writeOpen(writable.get(), targetStatus->bsdFlags & ~kBlockingFlags) == 0) {
            made = FileOperations::linkItem(target.get(), level.destination->fd(), destination.name,
                                            &error);
            InodeFlags::writeOpen(writable.get(), targetStatus->bsdFlags);
        }
    }
    // Link failures under a relative path containing "/var/db/dyld" are not reported. Every return
    // from here on is true, so the caller never copies over a failed link.
    if (!made && relativeOf(level, destination.name).find("/var/db/dyld") == std::string::npos) {
        reportFailure(error, destination.path, "2031");
    }
    return true;
}

// Reads the wanted metadata from the source and the current metadata from the destination, then
// applies the first against the second at the run's date granularity. The current metadata uses
// the known destination attributes when they are given and is read fresh otherwise.
void CloneCopyUtil::applyMetadata(Level& level, int sourceFd, const ItemInfos& source,
                                  int destinationFd,
                                  const std::optional<ItemAttributes>& currentAttributes,
                                  const char* attributesInfo, const char* flagsInfo) {
    int error = 0;
    std::optional<ItemMetadata> wanted = ItemMetadata::read(sourceFd, *source.attributes, &error);
    // A source whose metadata can't be read leaves the destination as it is.
    if (!wanted) {
        reportFailure(error, source.path, "Attributes 817");
        return;
    }
    if (hiddenAtTop(level, source.name)) {
        wanted->forceInvisible();
    }
    std::optional<ItemMetadata> current =
        currentAttributes ? ItemMetadata::read(destinationFd, *currentAttributes, &error)
                          : ItemMetadata::read(destinationFd, &error);
    if (!current) {
        reportFailure(error, source.path, attributesInfo);
        return;
    }
    std::vector<MetadataFailure> failures;
    wanted->applyTo(destinationFd, *current, _dateGranularity, &failures);
    reportMetadataFailures(failures, source.path, attributesInfo, flagsInfo);
}

// Flags keep the record the flag step always gave; refused attributes and access lists get one
// of their own, since their errno (ENOSPC for a value too large for the file system) would
// otherwise read as a full destination and stop the run.
void CloneCopyUtil::reportMetadataFailures(const std::vector<MetadataFailure>& failures,
                                           const std::string& item, const char* attributesInfo,
                                           const char* flagsInfo) {
    // Each failure is reported separately, all under the same item path.
    for (const MetadataFailure& failure : failures) {
        const bool flags = failure.step == MetadataFailure::Step::Flags;
        // A flags failure passed with flagsInfo "562", as applyFolderAttributes and
        // restoreDestinationRoot pass, also gets a console line.
        if (flags && std::string_view(flagsInfo) == "562") {
            platform::Console::log(
                "-[CloneCopyUtil copyItemWithInfos:toItemWithInfos:] error errChflags " +
                std::to_string(failure.error));
        }
        platform::ErrorRecord record = FileOperations::posixError(failure.error, item);
        // Flags, attribute and access-list failures are rewrapped in the tool's own domain, flags
        // with code -1 and the others with kCodeMetadataRefused. The errno text, the archived
        // POSIX error and the path are kept. Owner and mode, dates and read failures keep the
        // plain POSIX record.
        if (flags || failure.step == MetadataFailure::Step::Attribute ||
            failure.step == MetadataFailure::Step::AccessList) {
            record = platform::ErrorRecord{kErrorDomain, flags ? -1 : kCodeMetadataRefused, {}};
            record.userInfo.set("NSLocalizedDescriptionKey",
                                platform::Console::errorText(failure.error));
            record.userInfo.set("NSUnderlyingErrorKey",
                                FileOperations::posixError(failure.error, item).archived());
            record.userInfo.set("NSFilePathErrorKey", item);
        }
        // The name of the attribute at fault is added whichever record was chosen.
        if (!failure.attribute.empty()) {
            record.userInfo.set(kAttributeNameKey, failure.attribute);
        }
        reportError(record, item, stepInfo(failure.step, attributesInfo, flagsInfo));
    }
}

bool CloneCopyUtil::languageFolderIsSkipped(const Level& level, const std::string& name) const {
    // Only names ending in "lproj" are candidates.
    if (!endsWith(name, "lproj")) {
        return false;
    }
    // A mini system lets ZRUtils choose from the folder's source names. Otherwise every language
    // is kept when all are asked for, and else only the ones listed; with no list at all, every
    // lproj folder is skipped. Example: "fr.lproj" with only "en.lproj" chosen is left out.
    if (_action.type() == model::OstrelAction::kTypeMiniSystem) {
        return !ZRUtils::canCopyLprojNamed(name, *level.sourceNames);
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

void CloneCopyUtil::copyFolder(Level& level, SourceReadAhead::Item& item, ItemInfos& destination) {
    ItemInfos& source = item.infos;
    const std::string relative = relativeOf(level, source.name);
    const bool isFolder =
        destination.attributes && destination.attributes->type == ItemType::Directory;
    const bool replacesOtherKind = destination.attributes && !isFolder;
    // These folders are never made and never walked; a destination counterpart of any kind is
    // removed.
    if (relative.find("/Library/Mobile Documents.") != std::string::npos ||
        languageFolderIsSkipped(level, source.name)) {
        if (destination.attributes) {
            removeDestinationItem(level, destination, destination.path, "Del other 596");
        }
        finalCheck();
        return;
    }
    const bool filtered = _action.isVolumeItemFiltered(relative);
    const bool creationAllowed = !filtered || _action.isVolumeItemCreationAllowed(relative);
    if (!creationAllowed) {
        // Nothing below a folder that isn't made can be made: it is not walked either.
        if (destination.attributes) {
            removeDestinationItem(level, destination, destination.path, "Del other 596");
        }
        finalCheck();
        return;
    }
    // Another file system mounted inside the source is made but never entered.
    bool mountPoint = source.attributes->systemNumber != _sourceDevice;
    SourceReadAhead::FolderAhead* const ahead = item.folder.get();
    std::optional<platform::OpenFolder> sourceFolder;
    // The read-ahead may already have opened the folder; its descriptor is taken over.
    if (ahead != nullptr) {
        sourceFolder = std::move(ahead->folder);
    }
    int error = 0;
    if (!mountPoint && !sourceFolder) {
        sourceFolder = level.source->openChild(source.name, &error);
        mountPoint = !sourceFolder && error == EXDEV;  // a bind mount of the same file system
    }
    // Contents are ignored for a filtered folder whose filter says so and for any mount point; the
    // folder itself is still made and still gets its attributes.
    const bool contentsIgnored =
        (filtered && _action.isVolumeItemContentIgnored(relative)) || mountPoint;

    bool destinationIsNew = false;
    // An item of another kind under the name is removed first; if that fails, the folder is not
    // made and nothing below it is walked.
    if (destination.attributes && !isFolder) {
        if (!removeDestinationItem(level, destination, destination.path, "280")) {
            finalCheck();
            return;
        }
        destination.attributes.reset();
    }
    if (destination.attributes && contentsIgnored && !mountPoint) {
        // Contents ignored: the folder is emptied.
        std::optional<platform::OpenFolder> held = level.destination->openChild(destination.name);
        if (held) {
            unlockFolder(level);
            deleteContents(*held, false);
        }
    }
    if (!destination.attributes) {
        unlockFolder(level);
        if (!FileOperations::createFolder(level.destination->fd(), destination.name, &error)) {
            // The label differs when the folder replaces an item of another kind that was just
            // removed.
            reportFailure(error, destination.path, replacesOtherKind ? "280" : "279");
            finalCheck();
            return;
        }
        destinationIsNew = true;
    }
    // The destination folder read ahead serves if it is still the one of that name; its
    // listing, if nothing in it changed since.
    std::optional<platform::OpenFolder> destinationFolder;
    std::optional<std::vector<std::string>> destinationNames;
    SourceReadAhead::ListedFolder* const listed =
        ahead != nullptr && ahead->destination ? &*ahead->destination : nullptr;
    // The read-ahead's destination folder serves only an existing, walked folder that is still the
    // same item. A new folder has nothing to list, and a folder whose contents are ignored is not
    // walked.
    if (!destinationIsNew && !contentsIgnored && listed != nullptr &&
        listed->isItem(*destination.attributes)) {
        if (listed->unchangedSinceListing()) {
            // The listing is handed on only when nothing in the folder changed since it was taken;
            // otherwise no destination names are passed.
            destinationNames = std::move(listed->names);
        }
        destinationFolder = std::move(listed->folder);
    }
    if (!destinationFolder) {
        destinationFolder = level.destination->openChild(destination.name, &error);
    }
    if (!destinationFolder) {
        // A mount point of another file system, or a name swapped meanwhile: left alone.
        reportFailure(error, destination.path, "279");
        finalCheck();
        return;
    }
    // Without full logging, a folder is logged only when its name has no extension: ".Trash"
    // counts as having none, while "en.lproj" has one and is not logged.
    if (!_log->fullLoggingMode() && std::filesystem::path(source.name).extension().empty()) {
        logItem(source.path, destination.path, LogItem::kCopy);
    }

    if (!contentsIgnored) {
        std::optional<std::vector<std::string>> names;
        // The read-ahead's listing is preferred; failing that, the opened source folder is listed.
        // A mount point has its contents ignored and never reaches this block.
        if (ahead != nullptr) {
            names = std::move(ahead->names);
        } else if (sourceFolder) {
            names = sourceFolder->list(&error);
        }
        if (!names) {
            // Unreadable is not empty: nothing below is pruned.
            reportFailure(error, source.path, "815");
        } else {
            // The inner level shares the opened folders and the names; filtersAnItemIn decides
            // whether creationAllowed must consult the filters there.
            Level inner{&*sourceFolder, &*destinationFolder, relative, &*names,
                        _action.filtersAnItemIn(relative)};
            copyFolderContents(
                inner, destinationIsNew, std::move(destinationNames),
                ahead != nullptr ? std::move(ahead->firstItems) : std::vector<ItemInfos>{});
        }
    }

    // A stopped walk still gives the folder its attributes, unless the destination is gone.
    if (!_stopThread || testDestinationDiskPresence()) {
        applyFolderAttributes(level, source, sourceFolder ? &*sourceFolder : nullptr,
                              *destinationFolder);
    }
    finalCheck();
}

void CloneCopyUtil::copyFolderContents(Level& level, bool destinationIsNew,
                                       std::optional<std::vector<std::string>> destinationNames,
                                       std::vector<ItemInfos> firstItems) {
    // The destination is pruned of names the source lacks before anything is copied; a new folder
    // has nothing to prune.
    const std::vector<std::string>& names = *level.sourceNames;
    if (!destinationIsNew) {
        removeMissingFilesFromFolder(level, names, std::move(destinationNames));
    }
    // The walk writes its markers at the root: nothing there is listed ahead. Its checks
    // between items say where they failed by their own codes.
    const bool atRoot = level.relative == "/";
    const char* const lostInfo = atRoot ? "2035" : "2033";
    const char* const fullInfo = atRoot ? "2036" : "2034";
    // The read-ahead also lists destination folders, except at the root and for a newly made
    // destination folder.
    SourceReadAhead::Folder ahead(*_readAhead, *level.source, names,
                                  destinationIsNew || atRoot ? nullptr : level.destination,
                                  std::move(firstItems));
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (_stopThread) {
            break;
        }
        const std::string& name = names[index];
        SourceReadAhead::Item sourceItem = ahead.take(index);
        // A new destination folder can't hold the name, so its infos are built as absent (ENOENT)
        // without a status call.
        ItemInfos destinationItem =
            destinationIsNew ? ItemInfos{level.destination->pathOf(name), std::nullopt,
                                         level.destination->fd(), name, ENOENT}
                             : ZRUtils::itemInfosInFolder(level.destination->fd(),
                                                          level.destination->path(), name);
        _currentItem.set(level.source->path(), name);
        // Each item is preceded by a check of both volumes; a failing check ends the loop and
        // leaves the remaining names uncopied.
        if (!checkVolumesBetweenItems(lostInfo, fullInfo)) {
            break;
        }
        // The destination volume is marked before the first name at the root that doesn't begin
        // with a dot, and only while _spotlightMarked is false.
        if (atRoot && !_spotlightMarked && name.front() != '.') {
            markDestinationVolume();
        }
        copyItemWithInfos(level, std::move(sourceItem), std::move(destinationItem));
    }
}

void CloneCopyUtil::applyFolderAttributes(Level& parent, const ItemInfos& source,
                                          const platform::OpenFolder* sourceFolder,
                                          platform::OpenFolder& destination) {
    // The source folder walked is already open; a mount point or an unreadable folder isn't.
    int error = 0;
    UniqueFd opened;
    if (sourceFolder == nullptr) {
        opened =
            FileOperations::openItem(parent.source->fd(), source.name, FileKind::Directory, &error);
        if (!opened) {
            reportFailure(error, source.path, "243");
            return;
        }
    }
    const int sourceFd = sourceFolder != nullptr ? sourceFolder->fd() : opened.get();
    // The "562" flags label also gives refused folder flags a console line in
    // reportMetadataFailures.
    applyMetadata(parent, sourceFd, source, destination.fd(), std::nullopt, "243", "562");
}

void CloneCopyUtil::restoreDestinationRoot(Level& root) {
    // Copies the source root's own metadata onto the destination root; does nothing when the
    // destination disk is gone or its root wasn't opened.
    if (!testDestinationDiskPresence() || root.destination == nullptr) {
        return;
    }
    int error = 0;
    auto sourceStatus = root.source->status(&error);
    if (!sourceStatus) {
        reportFailure(error, root.source->path(), "243");
        return;
    }
    // The root's infos are read through "." in its own descriptor; if they can't be read, the
    // method ends without a report.
    ItemInfos source = ZRUtils::itemInfosInFolder(root.source->fd(), root.source->path(), ".");
    if (!source.attributes) {
        return;
    }
    std::optional<ItemMetadata> wanted =
        ItemMetadata::read(root.source->fd(), *source.attributes, &error);
    std::optional<ItemMetadata> current = ItemMetadata::read(root.destination->fd(), &error);
    if (!wanted || !current) {
        reportFailure(error, root.destination->path(), "243");
        return;
    }
    // A system volume's root gets the owner and mode its system expects.
    if (services::VEK_FilesUtils::volumeContainsASystem(root.source->path())) {
        wanted->owner = 0;
        wanted->group = 0;
        if (sourceStatus->owner == 0 && ZRUtils::OSXVersion() < 100701) {
            wanted->group = sourceStatus->group;
        }
        wanted->permissions = 01755;
    }
    std::vector<MetadataFailure> failures;
    wanted->applyTo(root.destination->fd(), *current, _dateGranularity, &failures);
    reportMetadataFailures(failures, root.destination->path(), "243", "562");
}

void CloneCopyUtil::copySymbolicLink(Level& level, ItemInfos& source, ItemInfos& destination) {
    // A link the filters forbid is not made, and unlike a regular file, an existing destination
    // item is left in place.
    if (!creationAllowed(level, source.name)) {
        finalCheck();
        return;
    }
    if (doesItemNeedsCopyFormAttrs(source, destination) == CopyDecision::kUpToDate) {
        return;
    }
    unlockFolder(level);
    int error = 0;
    std::string temporary;
    // The new link is made under a temporary name first, so a failure leaves the existing
    // destination item untouched.
    if (!FileOperations::copySymbolicLink(level.source->fd(), source.name, level.destination->fd(),
                                          &temporary, &error)) {
        reportFailure(error, source.path, "Symlink 526");
        finalCheck();
        return;
    }
    // A folder in the way is removed before the rename, and the temporary link is unlinked if that
    // removal fails. A locked item is unlocked so the rename can replace it.
    if (destination.attributes) {
        if (destination.attributes->type == ItemType::Directory) {
            if (!removeDestinationItem(level, destination, source.path, "Symlink 500")) {
                FileOperations::unlinkAt(level.destination->fd(), temporary, false);
                finalCheck();
                return;
            }
        } else if ((destination.attributes->fileFlags & kBlockingFlags) != 0) {
            unlockItem(level.destination->fd(), destination.name,
                       statusOf(*destination.attributes));
        }
    }
    // On a failed rename the temporary link is removed, so no stray name is left in the folder.
    if (!FileOperations::renameAt(level.destination->fd(), temporary, destination.name, &error)) {
        FileOperations::unlinkAt(level.destination->fd(), temporary, false);
        reportFailure(error, source.path, "Symlink 557");
    } else if (_log->fullLoggingMode()) {
        logItem(source.path, destination.path, CopyDecision::kCopy);
    }
    finalCheck();
}

void CloneCopyUtil::removeItemOfOtherKind(Level& level, ItemInfos& source, ItemInfos& destination) {
    if (source.attributes) {
        // Sockets, pipes and devices are not copied; say so rather than drop them silently.
        reportFailure(ENOTSUP, source.path, "Other kind 597");
    }
    // The destination counterpart is removed whether or not the source still exists.
    if (destination.attributes) {
        removeDestinationItem(level, destination, source.path, "Del other 596");
    }
    finalCheck();
}

}  // namespace engine
