#include "platform/ExtendedAttributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

template <typename Call>
auto retrying(int* error, Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    if (result < 0 && error != nullptr) {
        *error = errno;
    }
    return result;
}

// The kernel sets aside a buffer of the length a listing offers before it lists anything: for
// the 64 KiB that holds any list, a run of pages at every item. Most items have a few short
// names, so a short length is offered first and the whole one only when the list is longer.
constexpr std::size_t kShortList = 1024;

template <typename Lister>
ssize_t listShortFirst(std::size_t size, int* error, Lister lister) {
    if (size > kShortList) {
        int failure = 0;
        ssize_t result = retrying(&failure, [&] { return lister(kShortList); });
        if (result >= 0 || failure != ERANGE) {
            if (result < 0 && error != nullptr) {
                *error = failure;
            }
            return result;
        }
    }
    return retrying(error, [&] { return lister(size); });
}

}  // namespace

ssize_t ExtendedAttributes::list(const std::string& path, char* buffer, std::size_t size,
                                 int* error) {
    return listShortFirst(size, error, [&](std::size_t offered) {
        return ::llistxattr(path.c_str(), buffer, offered);
    });
}

ssize_t ExtendedAttributes::listIn(int folder, const std::string& name, bool openable, char* buffer,
                                   std::size_t size, int* error) {
#if defined(__x86_64__)
    // No C library of this system wraps the call yet; 465 is its number on x86-64. A kernel
    // without it says so once, and every later listing goes through the path.
    constexpr long kListxattrat = 465;
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        ssize_t result = listShortFirst(size, error, [&](std::size_t offered) {
            return static_cast<ssize_t>(::syscall(kListxattrat, folder, name.c_str(),
                                                  AT_SYMLINK_NOFOLLOW, buffer, offered));
        });
        if (result >= 0 || errno != ENOSYS) {
            return result;
        }
        unavailable = true;
    }
#endif
    // Without the call: only a file or folder is opened (opening a device can have side
    // effects); user attributes live on nothing else.
    if (!openable) {
        return 0;
    }
    int fd = retrying(error, [&] {
        return ::openat(folder, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        return -1;
    }
    ssize_t result = listOpen(fd, buffer, size, error);
    ::close(fd);
    return result;
}

ssize_t ExtendedAttributes::get(const std::string& path, const std::string& name, void* buffer,
                                std::size_t size, int* error) {
    return retrying(error, [&] { return ::lgetxattr(path.c_str(), name.c_str(), buffer, size); });
}

ssize_t ExtendedAttributes::size(const std::string& path, const std::string& name, int* error) {
    return retrying(error, [&] { return ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0); });
}

int ExtendedAttributes::set(const std::string& path, const std::string& name, const void* value,
                            std::size_t size, int* error) {
    return retrying(error, [&] { return ::lsetxattr(path.c_str(), name.c_str(), value, size, 0); });
}

int ExtendedAttributes::remove(const std::string& path, const std::string& name, int* error) {
    return retrying(error, [&] { return ::lremovexattr(path.c_str(), name.c_str()); });
}

ssize_t ExtendedAttributes::listOpen(int fd, char* buffer, std::size_t size, int* error) {
    return listShortFirst(size, error,
                          [&](std::size_t offered) { return ::flistxattr(fd, buffer, offered); });
}

ssize_t ExtendedAttributes::getOpen(int fd, const std::string& name, void* buffer, std::size_t size,
                                    int* error) {
    return retrying(error, [&] { return ::fgetxattr(fd, name.c_str(), buffer, size); });
}

int ExtendedAttributes::setOpen(int fd, const std::string& name, const void* value,
                                std::size_t size, int* error) {
    return retrying(error, [&] { return ::fsetxattr(fd, name.c_str(), value, size, 0); });
}

int ExtendedAttributes::removeOpen(int fd, const std::string& name, int* error) {
    return retrying(error, [&] { return ::fremovexattr(fd, name.c_str()); });
}

}  // namespace platform
