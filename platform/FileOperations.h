#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ErrorRecord.h"
#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

namespace platform {

// The item operations of the copy engine, each relative to an open folder (see OpenFolder)
// or on an open item: none resolves a path, none follows a symbolic link, none crosses into
// another file system. Each answers true (or a valid descriptor) on success, or false with
// *error (when given) holding the errno of the step that failed.
class FileOperations {
  public:
    FileOperations() = delete;

    // Opens the entry `name` of a folder for reading its metadata and, for a file, its data:
    // only a regular file or a folder (a link gives ELOOP, another kind EOPNOTSUPP, since
    // opening a device can have side effects), checked on the opened item. Never blocks.
    static UniqueFd openItem(int folder, const std::string& name, FileKind kind,
                             int* error = nullptr);

    // A new, empty file under a fresh name in the folder, readable by its owner only until
    // it gets its mode. The name, hidden and unlike any the source could hold at the same
    // moment, goes to *name; a run that dies leaves at most this name, which the next run
    // prunes.
    static UniqueFd createTemporaryFile(int folder, std::string* name, int* error = nullptr);

    // The data of the regular file `in` into the empty file `out`, holes kept as holes.
    // `destinationDevice` names the file system written to.
    static bool copyData(int in, int out, std::uint64_t destinationDevice, int* error = nullptr);

    // A symbolic link with the source link's target text, owner and dates, made under a
    // fresh name in the destination folder (see createTemporaryFile), returned in *name.
    static bool copySymbolicLink(int sourceFolder, const std::string& sourceName,
                                 int destinationFolder, std::string* name, int* error = nullptr);

    // A new name in `folder` for the item open as `item` (an O_PATH descriptor). Fails when
    // the name is taken.
    static bool linkItem(int item, int folder, const std::string& name, int* error = nullptr);

    // Gives `to` the item named `from`, replacing a file or link already there at once.
    static bool renameAt(int folder, const std::string& from, const std::string& to,
                         int* error = nullptr);
    // The same, but never over an existing item: EEXIST then. File systems that can't refuse
    // a replacement themselves (NFS, SMB, many FUSE file systems: a share) are asked whether
    // the name is taken first; there another process may take it between the two calls.
    static bool renameNoReplace(int folder, const std::string& from, const std::string& to,
                                int* error = nullptr);

    // One unlink, or for a folder (which must be empty) one rmdir.
    static bool unlinkAt(int folder, const std::string& name, bool isFolder, int* error = nullptr);

    // A new folder with mode 0700: it gets the source's mode with its other attributes.
    static bool createFolder(int folder, const std::string& name, int* error = nullptr);

    // Owner and group, then the permissions (after the owner: changing it clears the
    // set-user-id and set-group-id bits), each only when it differs from `current`.
    static bool setOwnerAndMode(int item, const FileStatus& current, uid_t owner, gid_t group,
                                std::uint32_t permissions, int* error = nullptr);
    // The owner of a symbolic link (its mode means nothing).
    static bool setLinkOwner(int folder, const std::string& name, uid_t owner, gid_t group,
                             int* error = nullptr);
    // Access and modification dates; an absent access date is left as it is.
    static bool setDates(int item, std::optional<FileTimestamp> access,
                         const FileTimestamp& modification, int* error = nullptr);
    static bool setLinkDates(int folder, const std::string& name, const FileTimestamp& access,
                             const FileTimestamp& modification, int* error = nullptr);

    // The granularity, in nanoseconds, of the modification dates the file system of the open
    // folder keeps (1 for nanoseconds, 1'000'000'000 for whole seconds, 2'000'000'000 for FAT),
    // learnt from an unnamed file that never shows in the folder, or, where no such file can
    // be made (a read-only volume, FAT, exFAT, HFS+), from the kind of file system; 1 when it
    // can't be told.
    static std::uint64_t dateGranularity(int folder);

    // Makes the kernel write out what the file system holds.
    static bool syncFileSystem(int item, int* error = nullptr);

    // The error record of a failed file operation: the POSIX domain, the errno as code, the
    // path and the system's text in the user info.
    static platform::ErrorRecord posixError(int errorNumber, const std::string& path);
};

}  // namespace platform
