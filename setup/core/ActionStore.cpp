/*
 * Reads, writes and removes action files below one home folder, working through folder descriptors
 * opened without following links. The default constructor finds the invoking user; when root acts
 * for another user, it records the owner given to new folders and files. A save picks the folder
 * from the action's status, stamps a fresh UUID and replaces the file. Listing and removal work on
 * file names relative to an opened folder.
 */
#include "setup/core/ActionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Date.h"
#include "platform/FileOperations.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NoFollowPath.h"
#include "platform/UserAccount.h"
#include "platform/Uuid.h"
#include "services/VEK_StringUtils.h"
#include "setup/core/SetupUserFolder.h"

namespace setup {

namespace {

constexpr const char* kExtension = ".osl4actions";

bool endsWith(const std::string& text, const std::string& end) {
    // Strictly longer, so a file named just ".osl4actions" is not taken for an action file.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name that stays inside its folder.
bool isPlainName(const std::string& name) {
    // Rejects names that would leave the folder, so remove stays inside it even for a StoredFile
    // built by hand.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::filesystem::path relativeFolder(ActionStore::Folder folder) {
    std::filesystem::path relative = ActionStore::kApplicationFolder;
    // The application folder's empty name adds no component, so its path is kApplicationFolder
    // alone.
    if (const char* name = ActionStore::folderName(folder); *name != '\0') {
        relative /= name;
    }
    return relative;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The names in an open folder; the folder's own descriptor stays open and unmoved.
std::vector<std::string> namesIn(int folderFd) {
    std::vector<std::string> names;
    // fdopendir gets a duplicate because closedir closes the descriptor it owns; the caller's
    // descriptor stays open for reading the files afterwards.
    int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0) {
        return names;
    }
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listingFd));
    if (!listing) {
        ::close(listingFd);
        return names;
    }
    ::rewinddir(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::string lastDisplayComponent(const std::optional<std::string>& path) {
    if (!path || path->empty()) {
        return std::string();
    }
    // Falls back to the raw path when no display form exists; e.g. "/Volumes/Data" gives "Data".
    // Display text with no non-empty component is returned whole.
    std::string shown = services::VEK_StringUtils::localizedPath(path).value_or(*path);
    std::vector<std::string> parts = services::VEK_StringUtils::nonEmptyComponents(shown);
    return parts.empty() ? shown : parts.back();
}

}  // namespace

ActionStore::ActionStore() {
    const uid_t user = platform::UserAccount::invokingUser();
    _home = SetupUserFolder::homeFolder();
    // Only a root process acting for a non-root user sets _owner; otherwise everything is made as
    // the process itself.
    if (::geteuid() == 0 && user != 0) {
        // Root acting for a user: what it makes in the user's home is the user's.
        struct stat home {};
        gid_t group = ::getegid();
        // The home folder's group is used only when that user owns the home folder; otherwise the
        // effective group is used.
        if (::stat(_home.c_str(), &home) == 0 && home.st_uid == user) {
            group = home.st_gid;
        }
        _owner = std::make_pair(user, group);
    }
}

ActionStore::ActionStore(std::filesystem::path home) : _home(std::move(home)) {}

std::filesystem::path ActionStore::applicationFolder() const {
    return _home / kApplicationFolder;
}

std::filesystem::path ActionStore::folderPath(Folder folder) const {
    return _home / relativeFolder(folder);
}

ActionStore::Folder ActionStore::folderForStatus(std::int64_t status) {
    if (status == model::OstrelAction::kStatusTemporary) {
        return Folder::Temporary;
    }
    if (status == model::OstrelAction::kStatusSaved) {
        return Folder::Saved;
    }
    return Folder::Application;
}

const char* ActionStore::folderName(Folder folder) {
    switch (folder) {
        case Folder::Temporary:
            return kTemporaryFolderName;
        case Folder::Saved:
            return kSavedFolderName;
        case Folder::Application:
            break;
    }
    return "";
}

std::string ActionStore::fileNameFor(const std::string& uuid) {
    return uuid + kExtension;
}

const char* ActionStore::reasonKey(SaveError error) {
    switch (error) {
        case SaveError::None:
            return nullptr;
        case SaveError::FolderUnusable:
            return kFolderUnusableKey;
        case SaveError::CannotEncode:
            return kCannotEncodeKey;
        case SaveError::CannotWrite:
            return kCannotWriteKey;
    }
    return nullptr;
}

platform::UniqueFd ActionStore::openFolder(Folder folder) const {
    platform::NoFollowPath::Owner owner{::geteuid(), ::getegid()};
    if (_owner) {
        owner = {_owner->first, _owner->second};
    }
    return platform::NoFollowPath::openFolder(_home, relativeFolder(folder), owner, kFolderMode);
}

bool ActionStore::makeActionFolders() const {
    // Both folders are opened even when the first fails, so each one is made when it can be.
    bool temporary = openFolder(Folder::Temporary).get() >= 0;
    bool saved = openFolder(Folder::Saved).get() >= 0;
    return temporary && saved;
}

ActionStore::SaveResult ActionStore::saveAction(model::OstrelAction& action) const {
    SaveResult result;
    // E.g. kStatusSaved goes to "Saved Actions"; any status other than temporary or saved goes to
    // the application folder.
    const Folder folder = folderForStatus(action.status());
    platform::UniqueFd folderFd = openFolder(folder);
    if (folderFd.get() < 0) {
        result.error = SaveError::FolderUnusable;
        return result;
    }
    const std::string uuid = platform::Uuid::makeString();
    // The UUID is set before encoding, so the archive carries the same UUID as the file name.
    action.setUUID(uuid);
    auto bytes = platform::KeyedArchiver::archivedData(action.encodeWithCoder());
    if (!bytes) {
        result.error = SaveError::CannotEncode;
        return result;
    }
    const std::string name = fileNameFor(uuid);
    std::optional<platform::NoFollowPath::Owner> owner;
    if (_owner) {
        owner = platform::NoFollowPath::Owner{_owner->first, _owner->second};
    }
    if (!platform::NoFollowPath::replaceFile(folderFd.get(), name, *bytes, kFileMode, owner)) {
        result.error = SaveError::CannotWrite;
        return result;
    }
    // The returned path is built from the home and folder names; it is not read back from the
    // descriptor.
    result.file = folderPath(folder) / name;
    return result;
}

ActionStore::SaveResult ActionStore::saveForRun(model::OstrelAction& action,
                                                const std::string& title) const {
    action.setTitle(title);
    action.setLastExecution(platform::Date::now());
    // The status is set before saveAction because saveAction picks the folder from it: status 0
    // goes to "Temporary Actions".
    action.setStatus(model::OstrelAction::kStatusTemporary);
    return saveAction(action);
}

ActionStore::SaveResult ActionStore::saveByUser(model::OstrelAction& action,
                                                const std::string& title) const {
    action.setTitle(title);
    action.setLastExecution(platform::Date::now());
    action.setStatus(model::OstrelAction::kStatusSaved);
    return saveAction(action);
}

std::pair<std::string, std::string> ActionStore::runTitleArguments(
    const model::OstrelAction& action) {
    return {lastDisplayComponent(action.sourceVolumePath()),
            lastDisplayComponent(action.destinationVolumePath())};
}

std::vector<ActionStore::ListedAction> ActionStore::list(Folder folder) const {
    std::vector<ListedAction> found;
    platform::UniqueFd folderFd = platform::NoFollowPath::openFolder(_home, relativeFolder(folder));
    // A folder that can't be opened gives an empty list, the same as an empty folder, so callers
    // can't tell the two apart.
    if (folderFd.get() < 0) {
        return found;
    }
    for (const std::string& name : namesIn(folderFd.get())) {
        if (!endsWith(name, kExtension)) {
            continue;
        }
        auto bytes =
            platform::NoFollowPath::readRegularFile(folderFd.get(), name, kMaxActionFileBytes);
        if (!bytes) {
            continue;
        }
        auto root = platform::KeyedUnarchiver::unarchive(*bytes);
        if (!root) {
            continue;
        }
        // A file whose bytes don't decode as an action is left out silently.
        if (auto action = model::OstrelAction::initWithCoder(*root)) {
            found.push_back({std::move(*action), StoredFile{folder, name}});
        }
    }
    return found;
}

bool ActionStore::remove(const StoredFile& file) const {
    if (!isPlainName(file.name)) {
        return false;
    }
    platform::UniqueFd folderFd =
        platform::NoFollowPath::openFolder(_home, relativeFolder(file.folder));
    if (folderFd.get() < 0) {
        return false;
    }
    int error = 0;
    // Because ENOENT counts as success, removing the same StoredFile twice returns true both
    // times.
    return platform::FileOperations::unlinkAt(folderFd.get(), file.name, false, &error) ||
           error == ENOENT;
}

void ActionStore::removeFiles(const std::vector<StoredFile>& files) const {
    for (const StoredFile& file : files) {
        (void)remove(file);
    }
}

}  // namespace setup
