#pragma once

#include <string>

namespace platform {

// POSIX access-control lists through libacl. An item "has an extended list" when its access
// list holds more than the three entries of its mode, or it is a folder with a default list.
// Changes never follow a final symbolic link: the item is opened itself (a file or folder only,
// never blocking) and its lists written through the descriptor; a link gives ELOOP. The
// presence test follows a link unless told otherwise.
class AccessControlList {
  public:
    AccessControlList() = delete;

    // False for an absent item, a file system without lists, or any read failure.
    static bool hasExtended(const std::string& path, bool followLink = true);

    // Gives the destination the source's access list and, when both are folders, its default
    // list (a destination folder whose source has no default list loses its own). 0, or -1
    // with *error set.
    static int copy(const std::string& source, const std::string& destination,
                    int* error = nullptr);

    // Resets the access list to the three entries of the current mode (so the visible mode
    // stays as it was) and removes a folder's default list. 0, or -1 with *error set.
    static int clear(const std::string& path, int* error = nullptr);
};

}  // namespace platform
