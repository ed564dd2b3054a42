/*
 * Lists a folder's entry names with opendir and readdir; the unique_ptr deleter closes the stream
 * on every return, and a failure gives an empty optional with the errno passed out.
 */
#include "platform/Directory.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct DirClose {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::optional<std::vector<std::string>> Directory::list(const std::string& path, int* error) {
    std::unique_ptr<DIR, DirClose> folder(::opendir(path.c_str()));
    if (!folder) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir answers null both at the end and on error, so errno is cleared first: nonzero
        // afterwards means a failed read, not the end of the listing.
        errno = 0;
        dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            int saved = errno;
            if (saved != 0) {
                if (error != nullptr) {
                    *error = saved;
                }
                return std::nullopt;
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

}  // namespace platform
