#include "setup/core/SetupUserFolder.h"

#include <unistd.h>

#include "platform/NoFollowPath.h"
#include "platform/UserAccount.h"

namespace setup {

std::string SetupUserFolder::homeFolder() {
    // The runner finds the user's logs through the account database; the wizard looks in the
    // same place so that it shows the report the runner wrote.
    // A process started for the user by root (pkexec) looks in the user's home, not root's.
    const uid_t user = platform::UserAccount::invokingUser();
    if (auto home = platform::UserAccount::homeFolderOf(user); home && !home->empty()) {
        return *home;
    }
    return platform::UserAccount::currentHomeFolder();
}

SetupUserFolder::SetupUserFolder(std::optional<std::string> home)
    : _home(home ? std::move(*home) : homeFolder()) {}

std::filesystem::path SetupUserFolder::path() const {
    return _home / kRelativePath;
}

std::filesystem::path SetupUserFolder::pathOf(const std::string& sub) const {
    return sub.empty() ? path() : path() / sub;
}

platform::UniqueFd SetupUserFolder::openFolder(const std::string& sub, bool make) const {
    std::filesystem::path relative = std::filesystem::path(kRelativePath);
    if (!sub.empty()) {
        relative /= sub;
    }
    std::optional<platform::NoFollowPath::Owner> owner;
    if (make) {
        owner = platform::NoFollowPath::Owner{::geteuid(), ::getegid()};
    }
    return platform::NoFollowPath::openFolder(_home, relative, owner, kFolderMode);
}

}  // namespace setup
