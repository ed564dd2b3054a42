#include "platform/AccessControlList.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

struct AclFree {
    void operator()(void* list) const { ::acl_free(list); }
};
using AclHolder = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

int fail(int* error, int number) {
    if (error != nullptr) {
        *error = number;
    }
    return -1;
}

// The item itself, open: a final link is not followed, only a file or folder is kept, and
// nothing blocks. Its lists are then read and written through the descriptor, so that a name
// swapped meanwhile leads nowhere else.
struct OpenedItem {
    UniqueFd fd;
    bool isFolder = false;
    mode_t mode = 0;

    // The opened item as a path for the calls that take one (the default list): the kernel
    // resolves it to this very item, whatever its name now.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd.get()); }
};

int openItem(const std::string& path, OpenedItem* item) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno;
    }
    item->fd.reset(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        return EOPNOTSUPP;
    }
    item->isFolder = S_ISDIR(status.st_mode);
    item->mode = status.st_mode;
    return 0;
}

// Removes a default list; a folder that has none is fine.
int removeDefault(const OpenedItem& folder) {
    if (::acl_delete_def_file(folder.path().c_str()) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

bool AccessControlList::hasExtended(const std::string& path, bool followLink) {
    int result =
        followLink ? ::acl_extended_file(path.c_str()) : ::acl_extended_file_nofollow(path.c_str());
    return result == 1;
}

int AccessControlList::copy(const std::string& source, const std::string& destination, int* error) {
    OpenedItem from;
    OpenedItem to;
    if (int e = openItem(source, &from); e != 0) {
        return fail(error, e);
    }
    if (int e = openItem(destination, &to); e != 0) {
        return fail(error, e);
    }
    AclHolder access(::acl_get_fd(from.fd.get()));
    if (!access) {
        return fail(error, errno);
    }
    if (::acl_set_fd(to.fd.get(), access.get()) != 0) {
        return fail(error, errno);
    }
    if (!to.isFolder) {
        return 0;
    }
    if (from.isFolder) {
        AclHolder defaults(::acl_get_file(from.path().c_str(), ACL_TYPE_DEFAULT));
        if (!defaults) {
            return fail(error, errno);
        }
        if (::acl_entries(defaults.get()) > 0) {
            if (::acl_set_file(to.path().c_str(), ACL_TYPE_DEFAULT, defaults.get()) != 0) {
                return fail(error, errno);
            }
            return 0;
        }
    }
    if (int e = removeDefault(to); e != 0) {
        return fail(error, e);
    }
    return 0;
}

int AccessControlList::clear(const std::string& path, int* error) {
    OpenedItem item;
    if (int e = openItem(path, &item); e != 0) {
        return fail(error, e);
    }
    AclHolder base(::acl_from_mode(item.mode));
    if (!base) {
        return fail(error, errno);
    }
    if (::acl_set_fd(item.fd.get(), base.get()) != 0) {
        return fail(error, errno);
    }
    if (item.isFolder) {
        if (int e = removeDefault(item); e != 0) {
            return fail(error, e);
        }
    }
    return 0;
}

}  // namespace platform
