/*
 * Finds the runner's preferences file, splits its path into a home folder and a path relative to
 * it, seeds the compare-file-size default, reads it, and gives the file to the home folder's owner
 * and group with mode 0600. The platform UserDefaults and NoFollowPath work from that split. An
 * empty path turns every operation into a no-op.
 */
#include "runner/RunnerPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/NoFollowPath.h"
#include "platform/UniqueFd.h"
#include "platform/UserDefaults.h"
#include "runner/RunnerCommandLine.h"

namespace runner {

namespace {

// The home folder's owner and group: what the user's own files carry.
std::optional<platform::NoFollowPath::Owner> ownerOf(const std::filesystem::path& home) {
    struct stat info {};
    // stat follows a symbolic link at home, so the owner is that of the link's target.
    if (home.empty() || ::stat(home.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return platform::NoFollowPath::Owner{info.st_uid, info.st_gid};
}

}  // namespace

std::filesystem::path RunnerPreferences::defaultFile() {
    return std::filesystem::path(RunnerCommandLine::invokingUserHome()) / kRelativePath;
}

RunnerPreferences::RunnerPreferences(std::filesystem::path file) : _file(std::move(file)) {
    if (_file.empty()) {
        return;
    }
    // Peels off as many trailing components as kRelativePath has. Example: if kRelativePath had
    // two components and matched the file's last two, home becomes the path before them.
    std::filesystem::path home = _file;
    std::filesystem::path relative;
    const std::filesystem::path expected(kRelativePath);
    const auto parts = std::distance(expected.begin(), expected.end());
    for (auto i = 0; i < parts && home.has_relative_path(); ++i) {
        relative = relative.empty() ? home.filename() : home.filename() / relative;
        home = home.parent_path();
    }
    if (relative == expected) {
        _home = home;
        _relative = relative;
    } else {
        // When the tail does not match, the file's own folder serves as home and its bare name as
        // the relative path.
        _home = _file.parent_path();
        _relative = _file.filename();
    }
}

bool RunnerPreferences::registerDefaults() const {
    if (_file.empty()) {
        return false;
    }
    auto owner = ownerOf(_home);
    if (!owner) {
        return false;  // no home folder: nothing is made in its place
    }
    platform::UserDefaults defaults(_home, _relative, owner);
    // An existing value is kept; only a missing key gets false written and synchronized.
    if (!defaults.objectForKey(kCompareFileSizeKey).isNull()) {
        return true;
    }
    defaults.setBool(kCompareFileSizeKey, false);
    return defaults.synchronize();
}

bool RunnerPreferences::compareFileSize() const {
    return !_file.empty() &&
           platform::UserDefaults(_home, _relative).boolForKey(kCompareFileSizeKey);
}

void RunnerPreferences::fixOwnership() const {
    if (_file.empty()) {
        return;
    }
    auto owner = ownerOf(_home);
    platform::UniqueFd folder = platform::NoFollowPath::openFolder(_home, _relative.parent_path());
    platform::UniqueFd fd = folder ? platform::NoFollowPath::openRegularFile(
                                         folder.get(), _relative.filename().string(), O_RDONLY)
                                   : platform::UniqueFd();
    struct stat st {};
    if (!owner || !fd || ::fstat(fd.get(), &st) != 0) {
        return;
    }
    // A second name could be a hard link to a file of the system's that the user placed here;
    // a file of another owner is not the runner's to give away.
    if (st.st_nlink != 1 || (st.st_uid != 0 && st.st_uid != owner->uid)) {
        return;
    }
    // Ownership and mode are changed only when they differ, so a file that is already right is
    // left untouched.
    if ((st.st_uid != owner->uid || st.st_gid != owner->gid) &&
        ::fchown(fd.get(), owner->uid, owner->gid) != 0) {
        std::perror("+[Ostrel_ActionAppDelegate initialize] fchown");
    }
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        std::perror("+[Ostrel_ActionAppDelegate initialize] fchmod");
    }
}

}  // namespace runner
