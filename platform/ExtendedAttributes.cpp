#include "platform/ExtendedAttributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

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
// the 64 KiB that holds any list, a run of pages at every item. Most items have no attribute at
// all, so the length is asked first, which needs no buffer; a list there is then read into a
// short buffer, and into the whole one only when it is longer.
constexpr std::size_t kShortList = 1024;

template <typename Lister>
ssize_t listShortFirst(std::size_t size, int* error, Lister lister) {
    int failure = 0;
    const ssize_t length = retrying(&failure, [&] { return lister(0); });
    if (length <= 0) {
        if (length < 0 && error != nullptr) {
            *error = failure;
        }
        return length;
    }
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

ssize_t ExtendedAttributes::getIn(int folder, const std::string& item, const std::string& name,
                                  void* buffer, std::size_t size, int* error) {
#if defined(__x86_64__)
    // Unwrapped by the C library as listxattrat is; 464 on x86-64, with the value's place and
    // length passed in a structure of the kernel's.
    constexpr long kGetxattrat = 464;
    struct Arguments {
        std::uint64_t value;
        std::uint32_t size;
        std::uint32_t flags;
    };
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        Arguments arguments{reinterpret_cast<std::uintptr_t>(buffer),
                            static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)), 0};
        ssize_t result = retrying(error, [&] {
            return static_cast<ssize_t>(::syscall(kGetxattrat, folder, item.c_str(),
                                                  AT_SYMLINK_NOFOLLOW, name.c_str(), &arguments,
                                                  sizeof arguments));
        });
        if (result >= 0 || errno != ENOSYS) {
            return result;
        }
        unavailable = true;
    }
#else
    (void)folder;
    (void)item;
    (void)name;
    (void)buffer;
    (void)size;
#endif
    if (error != nullptr) {
        *error = ENOSYS;
    }
    errno = ENOSYS;
    return -1;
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
