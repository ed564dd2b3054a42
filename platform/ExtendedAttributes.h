#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Extended attributes of the item itself: none of these calls follows a final symbolic link.
// Each answers the system call's result (-1 on failure) and, on failure, stores the errno in
// *error when given. Expected errors: ENOENT (absent item), ENODATA (no such attribute),
// ERANGE (buffer too small), E2BIG (the list is longer than the kernel's limit), ENOTSUP
// (the file system keeps no attributes), EPERM/EACCES.
class ExtendedAttributes {
  public:
    ExtendedAttributes() = delete;

    // The NUL-separated names into buffer; the length used, 0 when there are none.
    static ssize_t list(const std::string& path, char* buffer, std::size_t size,
                        int* error = nullptr);
    // The same for the entry `name` of an open folder, looked up from the folder where the
    // kernel can (listxattrat, Linux 6.13 and later), else by opening the item when it is
    // `openable` (a regular file or folder; other kinds then list nothing).
    static ssize_t listIn(int folder, const std::string& name, bool openable, char* buffer,
                          std::size_t size, int* error = nullptr);
    // The value of attribute `name` of the entry `item` of an open folder, looked up from the
    // folder (getxattrat, Linux 6.13 and later) without opening the item. An older kernel
    // answers -1 with ENOSYS: the caller then opens the item and uses getOpen.
    static ssize_t getIn(int folder, const std::string& item, const std::string& name,
                         void* buffer, std::size_t size, int* error = nullptr);
    // The value of one attribute into buffer; its length.
    static ssize_t get(const std::string& path, const std::string& name, void* buffer,
                       std::size_t size, int* error = nullptr);
    // The length of one value without reading it.
    static ssize_t size(const std::string& path, const std::string& name, int* error = nullptr);
    // Creates or replaces.
    static int set(const std::string& path, const std::string& name, const void* value,
                   std::size_t size, int* error = nullptr);
    static int remove(const std::string& path, const std::string& name, int* error = nullptr);

    // The same four on an open regular file or folder.
    static ssize_t listOpen(int fd, char* buffer, std::size_t size, int* error = nullptr);
    static ssize_t getOpen(int fd, const std::string& name, void* buffer, std::size_t size,
                           int* error = nullptr);
    static int setOpen(int fd, const std::string& name, const void* value, std::size_t size,
                       int* error = nullptr);
    static int removeOpen(int fd, const std::string& name, int* error = nullptr);
};

}  // namespace platform
