/*
 * Reads and sets the no-dump, immutable and append-only inode flags of an item. Reading takes the
 * bsdFlags word from the item's status, so it opens nothing. write checks that status first and
 * returns early when the mapped bits already match. It refuses links and any kind other than
 * regular files and folders, then opens the item without following a final link and hands the
 * descriptor to writeOpen. writeOpen reads the kernel flag word with FS_IOC_GETFLAGS, changes the
 * three bits and writes it back with FS_IOC_SETFLAGS.
 */
#include "platform/InodeFlags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// Stores the errno only when the caller asked for it, and gives the -1 that write and writeOpen
// return on failure.
int fail(int* error, int number) {
    if (error != nullptr) {
        *error = number;
    }
    return -1;
}

// Repeats the ioctl while a signal interrupts it; errno is read only after a nonzero result, so a
// success ends the loop without looking at it.
int ioctlRetrying(int fd, unsigned long request, int* value) {
    int result;
    do {
        result = ::ioctl(fd, request, value);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::optional<std::uint32_t> InodeFlags::read(const std::string& path, int* error) {
    auto status = FileStat::ofItem(path, error);
    if (!status) {
        return std::nullopt;
    }
    return status->bsdFlags;
}

int InodeFlags::write(const std::string& path, std::uint32_t flags, int* error) {
    int statError = 0;
    auto status = FileStat::ofItem(path, &statError);
    if (!status) {
        return fail(error, statError);
    }
    const std::uint32_t wanted = flags & kMapped;
    if ((status->bsdFlags & kMapped) == wanted) {
        return 0;
    }
    if (status->kind == FileKind::SymbolicLink) {
        return fail(error, ELOOP);
    }
    if (status->kind != FileKind::Regular && status->kind != FileKind::Directory) {
        return fail(error, EOPNOTSUPP);
    }
    int fd;
    do {
        // O_NOFOLLOW makes the open fail, rather than follow, a link put in place after the status
        // was read.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return fail(error, errno);
    }
    UniqueFd holder(fd);
    return writeOpen(holder.get(), wanted, error);
}

int InodeFlags::writeOpen(int fd, std::uint32_t flags, int* error) {
    const std::uint32_t wanted = flags & kMapped;
    int inodeFlags = 0;
    if (ioctlRetrying(fd, FS_IOC_GETFLAGS, &inodeFlags) != 0) {
        return fail(error, errno);
    }
    // Each mapped bit is set or cleared on its own inode bit, so inode flags outside the three are
    // written back as the kernel gave them. Example: wanted 0x2 on a word holding only
    // FS_NODUMP_FL gives FS_IMMUTABLE_FL alone.
    auto apply = [&](std::uint32_t bit, int inodeBit) {
        if ((wanted & bit) != 0) {
            inodeFlags |= inodeBit;
        } else {
            inodeFlags &= ~inodeBit;
        }
    };
    apply(kNoDump, FS_NODUMP_FL);
    apply(kImmutable, FS_IMMUTABLE_FL);
    apply(kAppendOnly, FS_APPEND_FL);
    if (ioctlRetrying(fd, FS_IOC_SETFLAGS, &inodeFlags) != 0) {
        return fail(error, errno);
    }
    return 0;
}

}  // namespace platform
