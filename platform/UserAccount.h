#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

namespace platform {

// Accounts of the password database.
class UserAccount {
  public:
    UserAccount() = delete;

    // The home folder of the user running the program: $HOME when it is an absolute path,
    // else the password database's entry for the real user id, else "/".
    static std::string currentHomeFolder();
    // Nothing when the database has no such user.
    static std::optional<std::string> homeFolderOf(uid_t uid);
    static std::optional<std::string> nameOf(uid_t uid);

    // The user id a decimal text names, when the account database knows it: the only way an
    // id from the environment (PKEXEC_UID, SUDO_UID) is trusted. Nothing for anything else.
    static std::optional<uid_t> knownUserNamed(const char* text);
    // The user a root process acts for: PKEXEC_UID (which pkexec sets, and the runner's root
    // process passes on) when it names a known user, else the real user id.
    static uid_t invokingUser();
};

}  // namespace platform
