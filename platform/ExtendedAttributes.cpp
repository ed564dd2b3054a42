#include "platform/ExtendedAttributes.h"

#include <sys/xattr.h>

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

}  // namespace

ssize_t ExtendedAttributes::list(const std::string& path, char* buffer, std::size_t size,
                                 int* error) {
    return retrying(error, [&] { return ::llistxattr(path.c_str(), buffer, size); });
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

}  // namespace platform
