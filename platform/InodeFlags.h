#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The inode flags that stand in for the BSD file-flag word. Only three bits have a Linux
// counterpart; 0x8 (opaque) always reads 0 and is ignored on writing.
class InodeFlags {
  public:
    InodeFlags() = delete;

    static constexpr std::uint32_t kNoDump = 0x1;      // FS_NODUMP_FL
    static constexpr std::uint32_t kImmutable = 0x2;   // FS_IMMUTABLE_FL, the lock
    static constexpr std::uint32_t kAppendOnly = 0x4;  // FS_APPEND_FL
    static constexpr std::uint32_t kMapped = kNoDump | kImmutable | kAppendOnly;

    // The flag word of the item itself (a final link is not followed; a link reads 0).
    // Nothing when the item cannot be read, with *error set.
    static std::optional<std::uint32_t> read(const std::string& path, int* error = nullptr);

    // Gives the item itself the mapped bits of `flags`, leaving its other inode flags alone.
    // Never follows a final link. When the item already has those bits nothing is opened or
    // written. Only regular files and folders can carry flags: asking for any bit on another
    // kind of item fails with EOPNOTSUPP (a link with ELOOP) without opening it, since opening
    // a device node can have side effects. 0 on success, -1 with *error set on failure.
    static int write(const std::string& path, std::uint32_t flags, int* error = nullptr);
    // The same on an open regular file or folder, written whatever it holds now.
    static int writeOpen(int fd, std::uint32_t flags, int* error = nullptr);
};

}  // namespace platform
