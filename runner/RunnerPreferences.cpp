#include "runner/RunnerPreferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/UniqueFd.h"
#include "platform/UserAccount.h"
#include "platform/UserDefaults.h"

namespace runner {

namespace {

// Works with the real user's rights for its lifetime when the process is root only in its
// effective id, the way the runner works after its relaunch.
class RealUserRights {
  public:
    RealUserRights() {
        if (::geteuid() == 0 && ::getuid() != 0) {
            _gid = ::getegid();
            struct passwd* pw = ::getpwuid(::getuid());
            if (pw && ::setegid(pw->pw_gid) != 0) {
                std::perror("setegid");
            }
            _switched = ::seteuid(::getuid()) == 0;
        }
    }
    ~RealUserRights() {
        if (_switched && ::seteuid(0) != 0) {
            std::perror("seteuid");
        }
        if (_switched && ::setegid(_gid) != 0) {
            std::perror("setegid");
        }
    }
    RealUserRights(const RealUserRights&) = delete;
    RealUserRights& operator=(const RealUserRights&) = delete;

  private:
    bool _switched = false;
    gid_t _gid = 0;
};

}  // namespace

std::filesystem::path RunnerPreferences::defaultFile() {
    auto home = platform::UserAccount::homeFolderOf(::getuid());
    if (!home || home->empty()) {
        return {};
    }
    return std::filesystem::path(*home) / kRelativePath;
}

bool RunnerPreferences::registerDefaults() const {
    if (_file.empty()) {
        return false;
    }
    RealUserRights rights;
    platform::UserDefaults defaults(_file);
    if (!defaults.objectForKey(kCompareFileSizeKey).isNull()) {
        return true;
    }
    defaults.setBool(kCompareFileSizeKey, false);
    return defaults.synchronize();
}

bool RunnerPreferences::compareFileSize() const {
    return !_file.empty() && platform::UserDefaults(_file).boolForKey(kCompareFileSizeKey);
}

void RunnerPreferences::fixOwnership() const {
    if (_file.empty()) {
        return;
    }
    platform::UniqueFd fd(::open(_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    // The home folder is the file's folder three levels up: Library/Preferences/<file>.
    std::filesystem::path home = _file.parent_path().parent_path().parent_path();
    struct stat owner {};
    if (::stat(home.c_str(), &owner) != 0) {
        return;
    }
    if ((st.st_uid != owner.st_uid || st.st_gid != owner.st_gid) &&
        ::fchown(fd.get(), owner.st_uid, owner.st_gid) != 0) {
        std::perror("+[Ostrel_ActionAppDelegate initialize] fchown");
    }
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        std::perror("+[Ostrel_ActionAppDelegate initialize] fchmod");
    }
}

}  // namespace runner
