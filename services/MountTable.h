#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace services {

// One mounted file system as the kernel lists it for this process's mount namespace.
struct MountEntry {
    int id = 0;          // mount id, unique while mounted
    dev_t devno = 0;     // device number of the mounted file system
    std::string source;  // mounted-from name ("/dev/sda1", "server:/export", "tmpfs")
    std::string target;  // mount point
    std::string fsType;  // file-system type name ("ext4", "nfs4")
};

// Snapshot of the mount table, read through libmount from /proc/self/mountinfo.
class MountTable {
  public:
    // Entries in mounting order; empty when the table cannot be read.
    static std::vector<MountEntry> current();

    // The entry whose mount point holds the absolute path, judged on the path's text: the
    // longest mount point that is the path or one of its ancestors, the latest mount winning
    // when one point is mounted over. Nothing for a relative path or an empty table.
    static std::optional<MountEntry> entryHoldingPath(const std::vector<MountEntry>& table,
                                                      const std::string& absolutePath);

    // The latest entry mounted exactly at the path.
    // A network file system (nfs, nfs4, cifs, smb3, fuse.sshfs, 9p, davfs) mounted from a
    // host other than localhost.
    static bool isServerVolume(const MountEntry& entry);
    // The host a mounted-from name names: "host:/export", "//host/share", "user@host:dir",
    // "https://host/dav", "[::1]:/x". Empty when it names none.
    static std::string hostOfSource(const std::string& source);

    static std::optional<MountEntry> entryAtTarget(const std::vector<MountEntry>& table,
                                                   const std::string& target);
};

}  // namespace services
