#pragma once

#include <sys/types.h>

#include <memory>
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
    // The folder of the file system that is mounted here: "/" for a whole file system, the
    // bound folder for a bind mount ("/Users/ann"), the subvolume for a btrfs subvolume.
    std::string root = "/";
};

// Snapshot of the mount table, read through libmount from /proc/self/mountinfo.
class MountTable {
  public:
    // Entries in mounting order; empty when the table cannot be read.
    static std::vector<MountEntry> current();
    // The same table, read again only when the kernel says that the mount table of this
    // process's mount namespace changed (or the process moved to another namespace), so that
    // questions asked per item cost a poll instead of a parse. Never null; an unreadable
    // table is empty and is read again at the next call.
    static std::shared_ptr<const std::vector<MountEntry>> shared();

    // The entry whose mount point holds the absolute path, judged on the path's text: the
    // longest mount point that is the path or one of its ancestors, the latest mount winning
    // when one point is mounted over. Nothing for a relative path or an empty table.
    static std::optional<MountEntry> entryHoldingPath(const std::vector<MountEntry>& table,
                                                      const std::string& absolutePath);

    // A network file system (nfs, nfs4, cifs, smb3, fuse.sshfs, 9p, davfs) mounted from a
    // host other than localhost.
    static bool isServerVolume(const MountEntry& entry);
    // Tests stand a local file system in for a share: what is mounted at one of these mount
    // points counts as a server volume too. Replaces the previous list; empty unless set.
    static void declareServerMountPoints(std::vector<std::string> targets);
    // The host a mounted-from name names: "host:/export", "//host/share", "user@host:dir",
    // "https://host/dav", "[::1]:/x". Empty when it names none.
    static std::string hostOfSource(const std::string& source);

    // The latest entry mounted exactly at the path.
    static std::optional<MountEntry> entryAtTarget(const std::vector<MountEntry>& table,
                                                   const std::string& target);
    // The entry with the mount id.
    static std::optional<MountEntry> entryWithId(const std::vector<MountEntry>& table, int id);
};

}  // namespace services
