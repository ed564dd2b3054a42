#pragma once

#include <cstdint>
#include <string>

namespace setup {

// What the wizard's volume menus need to know about one mounted volume, read once when the
// menus are rebuilt. A plain value: it can be read on any thread and handed to the thread
// that owns the menus.
struct VolumeDescription {
    // The mount path: "/" for the start-up volume, else the mount point.
    std::string path;
    // The text the menus show before any suffix: the start-up volume's display name for "/",
    // the mount point's last component for any other volume.
    std::string name;
    bool isBoot = false;          // the path is "/"
    bool isBootCamp = false;      // the name is "BOOTCAMP"
    bool bootable = false;        // its disk can hold a bootable system
    bool server = false;          // a network file system of another host
    bool timeMachine = false;     // it holds "Backups.backupdb" at its root
    bool hfs = false;             // it keeps full POSIX metadata
    bool validName = false;       // its name may name a volume
    bool containsSystem = false;  // it holds an installed system
    // The file system's total size; 0 when it can't be read.
    std::uint64_t totalBytes = 0;

    // Whether its menu item carries the caution badge: not HFS, not bootable or an invalid
    // name.
    bool caution() const { return !hfs || !bootable || !validName; }

    // Reads the facts of the volume mounted at `path` from the system. Callable from any
    // thread; a fact that can't be read is false (0 for the size). On a server volume whose
    // host is gone the size query may wait on the network, so rebuilds belong off the
    // interface thread.
    static VolumeDescription read(const std::string& path);
};

}  // namespace setup
