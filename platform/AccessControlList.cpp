#include "platform/AccessControlList.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

// Folder status of the path, following links; nothing when it cannot be read.
int folderState(const std::string& path, bool* isFolder, mode_t* mode) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    *isFolder = S_ISDIR(status.st_mode);
    *mode = status.st_mode;
    return 0;
}

// Removes a default list; a folder that has none is fine.
int removeDefault(const std::string& path) {
    if (::acl_delete_def_file(path.c_str()) != 0) {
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
    bool sourceIsFolder = false;
    bool destinationIsFolder = false;
    mode_t mode = 0;
    if (int e = folderState(source, &sourceIsFolder, &mode); e != 0) {
        return fail(error, e);
    }
    if (int e = folderState(destination, &destinationIsFolder, &mode); e != 0) {
        return fail(error, e);
    }
    AclHolder access(::acl_get_file(source.c_str(), ACL_TYPE_ACCESS));
    if (!access) {
        return fail(error, errno);
    }
    if (::acl_set_file(destination.c_str(), ACL_TYPE_ACCESS, access.get()) != 0) {
        return fail(error, errno);
    }
    if (!destinationIsFolder) {
        return 0;
    }
    if (sourceIsFolder) {
        AclHolder defaults(::acl_get_file(source.c_str(), ACL_TYPE_DEFAULT));
        if (!defaults) {
            return fail(error, errno);
        }
        if (::acl_entries(defaults.get()) > 0) {
            if (::acl_set_file(destination.c_str(), ACL_TYPE_DEFAULT, defaults.get()) != 0) {
                return fail(error, errno);
            }
            return 0;
        }
    }
    if (int e = removeDefault(destination); e != 0) {
        return fail(error, e);
    }
    return 0;
}

int AccessControlList::clear(const std::string& path, int* error) {
    bool isFolder = false;
    mode_t mode = 0;
    if (int e = folderState(path, &isFolder, &mode); e != 0) {
        return fail(error, e);
    }
    AclHolder base(::acl_from_mode(mode));
    if (!base) {
        return fail(error, errno);
    }
    if (::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, base.get()) != 0) {
        return fail(error, errno);
    }
    if (isFolder) {
        if (int e = removeDefault(path); e != 0) {
            return fail(error, e);
        }
    }
    return 0;
}

}  // namespace platform
