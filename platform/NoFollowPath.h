#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"
#include "platform/Value.h"

namespace platform {

// Reaching files below a folder that someone else controls (a user's home folder, as seen by a
// root process): the base folder is taken as given, every name below it is opened without
// following a link, and no open can block on a FIFO.
class NoFollowPath {
  public:
    NoFollowPath() = delete;

    struct Owner {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    // Opens the folder at `relative` below `base` (follows links in `base` only). With makeAs,
    // missing folders are made with folderMode and that owner. Invalid when a component is
    // missing (and not made), is not a folder, or is a link.
    static UniqueFd openFolder(const std::filesystem::path& base,
                               const std::filesystem::path& relative,
                               std::optional<Owner> makeAs = std::nullopt,
                               mode_t folderMode = 0700);

    // Opens `name` in the open folder with O_NOFOLLOW and O_NONBLOCK added to `flags`, and keeps
    // it only when it is a regular file: a link, a FIFO, a socket, a device or a folder in its
    // place gives an invalid descriptor, as does an absent file.
    static UniqueFd openRegularFile(int folderFd, const std::string& name, int flags);

    // The whole contents of the regular file `name` in the open folder, as openRegularFile
    // reaches it. Nothing when absent, not a regular file, unreadable or larger than maxBytes.
    static std::optional<Data> readRegularFile(int folderFd, const std::string& name,
                                               std::uintmax_t maxBytes);

    // Replaces `name` in the open folder with a new regular file holding `bytes`, mode `mode`
    // and, when given, that owner: written under a temporary name made exclusively, then renamed
    // over the old name (whatever the old name was, it is replaced, never followed or opened).
    // False, and no temporary left behind, on any failure.
    static bool replaceFile(int folderFd, const std::string& name, const Data& bytes, mode_t mode,
                            std::optional<Owner> owner = std::nullopt);
};

}  // namespace platform
