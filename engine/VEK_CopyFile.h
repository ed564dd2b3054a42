#pragma once

#include <string>

namespace engine {

// The lock flag and access-list presence of single items, as the copy engine and the
// comparison view ask for them. The lock is the item's immutable inode flag; a symbolic
// link cannot carry it.
class VEK_CopyFile {
  public:
    VEK_CopyFile() = delete;

    // Results of modifyObjectLocked().
    static constexpr int kDone = 0;
    static constexpr int kNotFound = 1;
    static constexpr int kCannotRead = 3;
    static constexpr int kCannotWrite = 7;

    // False when the item is absent or its flags cannot be read. A final link is not followed.
    static bool isObjectLocked(const std::string& path);
    // Sets or clears the lock of the item itself, leaving its other flags alone; writes
    // nothing when the lock already has the requested state.
    static int modifyObjectLocked(const std::string& path, bool locked);
    // Whether a regular file or folder (not a link, socket or device) carries an extended
    // access-control list.
    static bool fileHasACL(const std::string& path);
};

}  // namespace engine
