/*
 * Opens folders and files below a base folder without following links in any name below the base,
 * and replaces files by writing a new one and renaming it into place. openFolder walks the
 * relative path one component at a time from the base's descriptor and can make missing folders on
 * the way. The other three calls work inside a folder descriptor that the caller already holds,
 * such as one openFolder returned. readRegularFile opens through openRegularFile, and replaceFile
 * writes through FileContents::writeAll.
 */
#include "platform/NoFollowPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/FileContents.h"

namespace platform {

namespace {

// Retries only on EINTR; any other failure returns -1 with errno left as openat set it, which
// replaceFile then reads to tell a name clash from other failures.
int openRetrying(int at, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(at, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// O_DIRECTORY refuses a FIFO before it is opened, so no folder open can block.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Builds a hidden sibling name such as ".name." followed by eight random letters or digits, so the
// temporary file sits in the same folder and the final rename stays within it.
std::string temporaryName(const std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, seeded once, so concurrent callers never share its state.
    thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminating NUL: the array holds 37 bytes and the range 0..35 covers the
    // 36 characters.
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string result = "." + name + ".";
    for (int i = 0; i < 8; ++i) {
        result += kLetters[pick(generator)];
    }
    return result;
}

}  // namespace

UniqueFd NoFollowPath::openFolder(const std::filesystem::path& base,
                                  const std::filesystem::path& relative,
                                  std::optional<Owner> makeAs, mode_t folderMode) {
    // The base has no O_NOFOLLOW, so links in it are followed; when it can't be opened, current is
    // invalid and the loop breaks at once, returning that invalid descriptor.
    UniqueFd current(openRetrying(AT_FDCWD, base.c_str(), kFolderFlags));
    for (const auto& part : relative) {
        if (!current) {
            break;
        }
        const std::string name = part.string();
        // Path iteration yields the root as "/" and a trailing separator as an empty part; neither
        // names a component to open.
        if (name.empty() || name == "." || name == "/") {
            continue;
        }
        if (name == "..") {
            return UniqueFd();  // never above the base
        }
        // Made is false when the folder already exists (mkdirat fails with EEXIST), so an existing
        // folder's owner and mode are never changed.
        bool made = makeAs && ::mkdirat(current.get(), name.c_str(), folderMode) == 0;
        UniqueFd next(openRetrying(current.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        if (next && made) {
            // A folder that can't be given away stays usable, owned by the process.
            (void)::fchown(next.get(), makeAs->uid, makeAs->gid);
            (void)::fchmod(next.get(), folderMode);
        }
        current = std::move(next);
    }
    return current;
}

UniqueFd NoFollowPath::openRegularFile(int folderFd, const std::string& name, int flags) {
    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; the fstat test then refuses
    // anything that isn't a regular file.
    UniqueFd fd(openRetrying(folderFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return UniqueFd();
    }
    return fd;
}

std::optional<Data> NoFollowPath::readRegularFile(int folderFd, const std::string& name,
                                                  std::uintmax_t maxBytes) {
    UniqueFd fd = openRegularFile(folderFd, name, O_RDONLY);
    struct stat info {};
    // The size check refuses an oversized file before any read; for example, with maxBytes 100 a
    // 150-byte file gives nothing without reading a byte.
    if (!fd || ::fstat(fd.get(), &info) != 0 ||
        static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    Data bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        // A file that grows while it is read is still bounded.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool NoFollowPath::replaceFile(int folderFd, const std::string& name, const Data& bytes,
                               mode_t mode, std::optional<Owner> owner) {
    // At most 16 tries, each with a fresh random name, and only when the previous name already
    // existed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = temporaryName(name);
        UniqueFd fd(openRetrying(folderFd, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        // Owner and mode are set before the bytes are written, and fsync runs before the rename,
        // so the new name appears only with complete contents; any failing step makes ok false.
        bool ok = (!owner || ::fchown(fd.get(), owner->uid, owner->gid) == 0) &&
                  ::fchmod(fd.get(), mode) == 0 && FileContents::writeAll(fd.get(), bytes) &&
                  ::fsync(fd.get()) == 0;
        // The descriptor is closed before the rename, so nothing written waits behind an open
        // handle.
        fd.reset();
        if (ok && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0) {
            return true;
        }
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return false;
    }
    return false;
}

}  // namespace platform
