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
};

}  // namespace platform
