/*
 * Opens, and where needed makes, the user's logs folder one component at a time under the home
 * folder, and creates new files inside that open folder. When a home was given, what is made here
 * gets the home folder's owner and group.
 */
#include "engine/LogsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UserAccount.h"

namespace engine {

namespace {

constexpr const char* kComponents[] = {"Library", "Application Support", "Ostrel 4", "Logs"};

}  // namespace

LogsFolder::LogsFolder(const std::optional<std::string>& userHomePath) {
    if (userHomePath && !userHomePath->empty()) {
        _home = *userHomePath;
        struct stat info {};
        // If stat fails, _owner stays empty and new items keep the process's owner.
        if (::stat(_home.c_str(), &info) == 0) {
            _owner = info.st_uid;
            _group = info.st_gid;
        }
    } else {
        _home = platform::UserAccount::currentHomeFolder();
    }
    _path = _home;
    for (const char* component : kComponents) {
        _path /= component;
    }
}

platform::UniqueFd LogsFolder::open() const {
    platform::UniqueFd current(
        ::open(_home.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    for (const char* component : kComponents) {
        if (!current) {
            break;
        }
        // On an existing folder mkdirat fails, which is expected; only a folder this call made
        // gets its owner and mode set below.
        bool made = ::mkdirat(current.get(), component, kFolderMode) == 0;
        // O_DIRECTORY refuses a FIFO before opening it, so nothing here can block.
        platform::UniqueFd next(
            ::openat(current.get(), component,
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (next && made && _owner) {
            // Failures leave the folder usable, only owned by the process.
            (void)::fchown(next.get(), *_owner, *_group);
            (void)::fchmod(next.get(), kFolderMode);
        }
        current = std::move(next);
    }
    return current;
}

platform::UniqueFd LogsFolder::createFile(int folderFd, const std::string& name,
                                          mode_t mode) const {
    // O_EXCL with O_NOFOLLOW fails on any existing name. The fchmod after it restores mode bits
    // the umask took off at creation.
    platform::UniqueFd file(::openat(folderFd, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file && _owner) {
        (void)::fchown(file.get(), *_owner, *_group);
        (void)::fchmod(file.get(), mode);
    }
    return file;
}

uid_t LogsFolder::readerUid() const {
    return _owner ? *_owner : ::getuid();
}

}  // namespace engine
