/*
 * Turns statx results into the platform's FileStatus record and compares timestamps at a file
 * system's date granularity. Each FileStat entry point calls statAt with its own base (the working
 * directory, an open folder or a descriptor) and its own flags. None of them triggers an
 * automount, and all but following leave a final symbolic link unresolved. statAt maps the mode to
 * a FileKind and copies sizes, dates, ids and three inode attributes.
 */
#include "platform/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/InodeFlags.h"

namespace platform {

namespace {

FileKind kindOf(std::uint32_t mode) {
    // Only the file-type bits decide; a type outside the seven listed gives Unknown.
    switch (mode & S_IFMT) {
        case S_IFREG:
            return FileKind::Regular;
        case S_IFDIR:
            return FileKind::Directory;
        case S_IFLNK:
            return FileKind::SymbolicLink;
        case S_IFCHR:
            return FileKind::CharacterDevice;
        case S_IFBLK:
            return FileKind::BlockDevice;
        case S_IFSOCK:
            return FileKind::Socket;
        case S_IFIFO:
            return FileKind::Fifo;
        default:
            return FileKind::Unknown;
    }
}

FileTimestamp timestampOf(const struct statx_timestamp& t) {
    return FileTimestamp{t.tv_sec, t.tv_nsec};
}

std::optional<FileStatus> statAt(int folder, const char* path, int flags, int* error) {
    struct statx buffer;  // filled whole by the kernel
    // Birth time is requested, but a file system may not report it, so stx_mask is checked below.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    int result;
    // Retries only on interruption; any other failure ends in nullopt with errno passed on.
    do {
        result = ::statx(folder, path, flags, mask, &buffer);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int saved = errno;
        if (error != nullptr) {
            *error = saved;
        }
        return std::nullopt;
    }
    FileStatus status;
    status.kind = kindOf(buffer.stx_mode);
    status.size = buffer.stx_size;
    status.modification = timestampOf(buffer.stx_mtime);
    status.access = timestampOf(buffer.stx_atime);
    status.change = timestampOf(buffer.stx_ctime);
    if ((buffer.stx_mask & STATX_BTIME) != 0) {
        status.birth = timestampOf(buffer.stx_btime);
    }
    status.owner = buffer.stx_uid;
    status.group = buffer.stx_gid;
    status.mode = buffer.stx_mode;
    status.linkCount = buffer.stx_nlink;
    status.inode = buffer.stx_ino;
    // statx splits the device number into major and minor parts, and makedev joins them into one
    // dev_t.
    status.device = makedev(buffer.stx_dev_major, buffer.stx_dev_minor);
    // An attribute counts only when the kernel reports it as supported in the mask and it is also
    // set, so an unsupported bit is never read as set.
    const auto known = buffer.stx_attributes_mask & buffer.stx_attributes;
    if ((known & STATX_ATTR_NODUMP) != 0) {
        status.bsdFlags |= InodeFlags::kNoDump;
    }
    if ((known & STATX_ATTR_IMMUTABLE) != 0) {
        status.bsdFlags |= InodeFlags::kImmutable;
    }
    if ((known & STATX_ATTR_APPEND) != 0) {
        status.bsdFlags |= InodeFlags::kAppendOnly;
    }
    status.mountRoot = (known & STATX_ATTR_MOUNT_ROOT) != 0;
    return status;
}

}  // namespace

std::optional<FileStatus> FileStat::ofItem(const std::string& path, int* error) {
    return statAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, error);
}

std::optional<FileStatus> FileStat::ofItemIn(int folder, const std::string& name, int* error) {
    return statAt(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, error);
}

std::optional<FileStatus> FileStat::ofDescriptor(int fd, int* error) {
    // An empty path with AT_EMPTY_PATH describes the open descriptor itself.
    return statAt(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, error);
}

std::optional<FileStatus> FileStat::following(const std::string& path, int* error) {
    return statAt(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, error);
}

bool FileStat::accessible(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// granularity is in nanoseconds; 0 or 1 means exact equality.
bool FileTimestamp::sameAt(const FileTimestamp& other, std::uint64_t granularity) const {
    constexpr std::uint64_t kSecond = 1'000'000'000;
    if (granularity <= 1) {
        return *this == other;
    }
    // For example, at 100 ns, 123456789 and 123456750 both give 1234567 and compare equal.
    if (granularity < kSecond) {
        // Nanoseconds are never negative, so steps within a second need no floor care.
        return seconds == other.seconds &&
               nanoseconds / granularity == other.nanoseconds / granularity;
    }
    // Steps of whole seconds (2 for FAT): floor division, for dates before 1970 too.
    const auto step = static_cast<std::int64_t>(granularity / kSecond);
    // With step 2, -4 and -3 both floor to -2, while -1 floors to -1, so pairs stay aligned across
    // zero.
    auto floorStep = [step](std::int64_t s) { return s / step - (s % step < 0 ? 1 : 0); };
    return floorStep(seconds) == floorStep(other.seconds);
}

}  // namespace platform
