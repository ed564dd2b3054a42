/*
 * Implements the held folder: a root is opened once by full path, and every child, item or listing
 * is then reached from an open descriptor. Confined opens prefer the openat2 system call, whose
 * resolve flags refuse links, other file systems and escapes above the starting folder. When the
 * kernel answers ENOSYS, a process-wide flag switches every later open to a walk that opens one
 * name at a time with O_NOFOLLOW and compares device numbers. The display path travels alongside
 * the descriptor and is only joined, never opened.
 */
#include "platform/OpenFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// O_NOFOLLOW refuses a link as the last name and O_DIRECTORY refuses anything that is not a
// folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Together these refuse any link, any step above the starting folder, any other mount and any
// procfs-style magic link during the whole lookup.
constexpr std::uint64_t kConfined =
    RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;

// Kernels before 5.6 lack openat2; they say so once and every later open takes the
// component-by-component way.
std::atomic<bool> noOpenat2{false};

// Reports failure as -1 with the errno value copied into *error, so the caller can test for ENOSYS
// afterwards.
int openat2Confined(int folder, const char* path, int flags, int* error) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = kConfined;
    for (;;) {
        // The size of open_how is passed so the kernel knows which version of the structure it is
        // given.
        long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        if (errno == EINTR || errno == EAGAIN) {
            continue;  // EAGAIN: a rename raced the lookup; the kernel asks to try again
        }
        *error = errno;
        return -1;
    }
}

// One name, without openat2: the name must not be a link (O_NOFOLLOW) and must lie on the
// folder's own file system. A bind mount of the same file system is not told apart here;
// only kernels too old for openat2 take this way.
int openOneConfined(int folder, const std::string& name, int flags, int* error) {
    // One component only: an empty name, ".", ".." or anything holding a slash is refused with
    // EINVAL before touching the file system.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        *error = EINVAL;
        return -1;
    }
    struct stat parent {};
    if (::fstat(folder, &parent) != 0) {
        *error = errno;
        return -1;
    }
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat child {};
    // A different st_dev means the name is a mount point of another file system; the descriptor is
    // closed and EXDEV reported, the same answer openat2 gives.
    if (::fstat(fd, &child) != 0 || child.st_dev != parent.st_dev) {
        *error = EXDEV;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens `relative` below `folder` with `flags`, returning a descriptor the caller owns or -1 with
// *error set.
int openConfined(int folder, const std::string& relative, int flags, int* error) {
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        int fd = openat2Confined(folder, relative.c_str(), flags, error);
        // Any answer other than ENOSYS is final, including a refusal; only a missing system call
        // falls through to the component walk.
        if (fd >= 0 || *error != ENOSYS) {
            return fd;
        }
        // The flag is never cleared, so the failing system call is tried once per process.
        noOpenat2 = true;
    }
    // Component by component from the folder.
    UniqueFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        std::string component =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        int fd = openOneConfined(current.get(), component,
                                 last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC), error);
        if (fd < 0) {
            return -1;
        }
        current.reset(fd);
        if (last) {
            return current.release();
        }
        // For a trailing slash such as "a/", the next component is empty and openOneConfined
        // refuses it with EINVAL.
        start = slash + 1;
    }
    *error = EINVAL;
    return -1;
}

struct DirClose {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

// O_NOFOLLOW in kFolderFlags applies only to the last name here; links earlier in the full path
// are followed.
std::optional<OpenFolder> OpenFolder::open(const std::string& path, int* error) {
    int fd;
    do {
        fd = ::open(path.c_str(), kFolderFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    return OpenFolder(UniqueFd(fd), path);
}

std::optional<OpenFolder> OpenFolder::openChild(const std::string& name, int* error) const {
    int failure = 0;
    int fd = openConfined(_fd.get(), name, kFolderFlags, &failure);
    if (fd < 0) {
        if (error != nullptr) {
            *error = failure;
        }
        return std::nullopt;
    }
    return OpenFolder(UniqueFd(fd), pathOf(name));
}

UniqueFd OpenFolder::openBeneath(const std::string& relative, int* error) const {
    int failure = 0;
    std::string trimmed = relative;
    // Leading slashes are dropped so that "/a/b" is taken as "a/b" below this folder rather than
    // as an absolute path.
    while (!trimmed.empty() && trimmed.front() == '/') {
        trimmed.erase(trimmed.begin());
    }
    int fd = openConfined(_fd.get(), trimmed, O_PATH | O_NOFOLLOW | O_CLOEXEC, &failure);
    if (fd < 0 && error != nullptr) {
        *error = failure;
    }
    return UniqueFd(fd);
}

std::optional<std::vector<std::string>> OpenFolder::list(int* error) const {
    auto fail = [&](int number) -> std::optional<std::vector<std::string>> {
        if (error != nullptr) {
            *error = number;
        }
        return std::nullopt;
    };
    // A listing of its own, so that the held descriptor's position is never shared.
    int listingFd = ::openat(_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0) {
        return fail(errno);
    }
    // On success the DIR owns listingFd and closedir closes it; only when fdopendir fails is the
    // descriptor closed here.
    std::unique_ptr<DIR, DirClose> folder(::fdopendir(listingFd));
    if (!folder) {
        int saved = errno;
        ::close(listingFd);
        return fail(saved);
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared first and tested
        // afterwards to tell them apart.
        errno = 0;
        dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return fail(errno);
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names.emplace_back(entry->d_name);
    }
    return names;
}

std::optional<FileStatus> OpenFolder::statusOf(const std::string& name, int* error) const {
    return FileStat::ofItemIn(_fd.get(), name, error);
}

std::optional<FileStatus> OpenFolder::status(int* error) const {
    return FileStat::ofDescriptor(_fd.get(), error);
}

// The root folder is not doubled: "/" with "etc" gives "/etc", while "/a" with "b" gives "/a/b".
std::string OpenFolder::pathIn(const std::string& folder, const std::string& name) {
    const bool root = folder == "/";
    std::string path;
    path.reserve((root ? 0 : folder.size()) + 1 + name.size());
    if (!root) {
        path.append(folder);
    }
    path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace platform
