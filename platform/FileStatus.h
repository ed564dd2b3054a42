#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A moment as the file system keeps it, to the nanosecond. Dates of items are compared for
// exact equality, so they are never squeezed through a floating-point value.
struct FileTimestamp {
    std::int64_t seconds = 0;       // since 1970-01-01 UTC
    std::uint32_t nanoseconds = 0;  // 0 ... 999999999

    auto operator<=>(const FileTimestamp&) const = default;

    // Whether two dates fall in the same step of `granularity` nanoseconds (1: exactly equal):
    // a volume that keeps whole seconds gives a copy the source's date cut to the second.
    bool sameAt(const FileTimestamp& other, std::uint64_t granularity) const;
};

enum class FileKind {
    Regular,
    Directory,
    SymbolicLink,
    CharacterDevice,
    BlockDevice,
    Socket,
    Fifo,
    Unknown
};

// The status of one item, read with a single statx call.
struct FileStatus {
    FileKind kind = FileKind::Unknown;
    std::uint64_t size = 0;
    FileTimestamp modification;
    FileTimestamp access;
    // The last change of the item or of what it holds (a folder's entries): no one can set it,
    // so an unchanged value means nothing was made, removed or renamed in a folder meanwhile.
    FileTimestamp change;
    std::optional<FileTimestamp> birth;  // only where the file system keeps it
    uid_t owner = 0;
    gid_t group = 0;
    std::uint32_t mode = 0;  // the whole st_mode, type bits included
    std::uint64_t linkCount = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;  // the file system's device number
    // The inode flags in the BSD flag-word form: 0x1 no-dump, 0x2 immutable (the lock),
    // 0x4 append-only. Read from the status, so it costs no open.
    std::uint32_t bsdFlags = 0;
    // The root of a mount (another file system, or a bind mount) inside its folder.
    bool mountRoot = false;
};

class FileStat {
  public:
    FileStat() = delete;

    // Status of the item itself; a final symbolic link is not followed. Nothing when the item
    // cannot be read; *error (when given) then holds the errno (ENOENT for an absent item).
    static std::optional<FileStatus> ofItem(const std::string& path, int* error = nullptr);
    // The same for the entry `name` of an open folder: the kernel looks up one name instead
    // of walking the whole path again, which is what a walk over millions of items pays for.
    static std::optional<FileStatus> ofItemIn(int folder, const std::string& name,
                                              int* error = nullptr);
    // Status of an open item.
    static std::optional<FileStatus> ofDescriptor(int fd, int* error = nullptr);
    // Status of what the path leads to, following links.
    static std::optional<FileStatus> following(const std::string& path, int* error = nullptr);
    // access(F_OK): follows links, so a broken link is not accessible.
    static bool accessible(const std::string& path);
};

}  // namespace platform
