#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ErrorRecord.h"
#include "platform/FileStatus.h"

namespace platform {

// The file manager's item operations, as the copy engine uses them. Each answers true on
// success, or false with *error (when given) holding the errno of the step that failed.
// None follows a final symbolic link, and none crosses into another file system.
class FileOperations {
  public:
    FileOperations() = delete;

    // Copies one item to a free destination path, the way the platform's copy does: a regular
    // file gets the source's data (holes of a sparse file stay holes), then its owner and
    // group, then its mode (after the owner, so that set-user-id bits survive the change of
    // owner), then its access and modification dates. A symbolic link is made again with the
    // same target text, owner and dates. Other kinds fail with ENOTSUP. Extended attributes,
    // access lists and flags are left to the caller. A failed file copy leaves nothing behind.
    static bool copyItemAtPath(const std::string& source, const std::string& destination,
                               int* error = nullptr);

    // What the caller already knows, so that the copy need not ask again.
    struct CopyHints {
        // The kind of the source item, as just read. A regular file is opened straight away
        // (the opened file is still checked to be one).
        std::optional<FileKind> sourceKind;
        // The device of the file system the copy lands on (that of the destination's folder).
        std::optional<std::uint64_t> destinationDevice;
    };
    static bool copyItemAtPath(const std::string& source, const std::string& destination,
                               const CopyHints& hints, int* error = nullptr);

    // A new name for an existing item; fails when the destination path is taken.
    static bool linkItemAtPath(const std::string& existing, const std::string& newName,
                               int* error = nullptr);

    // Removes the item and, for a folder, everything below it. Items on another file system
    // (a volume mounted inside the folder) are never entered, so their folder stays.
    static bool removeItemAtPath(const std::string& path, int* error = nullptr);

    // One unlink(2) or, for a folder, rmdir(2).
    static bool unlinkItemAtPath(const std::string& path, int* error = nullptr);

    // A new folder with mode 0755 (before the umask); with intermediates, the missing parents
    // too, and an existing folder counts as success.
    static bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                      int* error = nullptr);

    // The attribute set of the platform's set-attributes call: owner and group first, then
    // the permissions (not for a link, whose mode means nothing), then the modification date.
    static bool setAttributes(const std::string& path, uid_t owner, gid_t group,
                              std::uint32_t permissions, const FileTimestamp& modification,
                              int* error = nullptr);

    static bool changeMode(const std::string& path, std::uint32_t mode, int* error = nullptr);

    // The error record of a failed file operation: the POSIX domain, the errno as code, the
    // path and the system's text in the user info.
    static platform::ErrorRecord posixError(int errorNumber, const std::string& path);
};

}  // namespace platform
