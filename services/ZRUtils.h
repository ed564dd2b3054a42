#pragma once

#include <optional>
#include <string>
#include <vector>

namespace services {

// Stateless file-system and system utilities; every operation is class-level and may run on
// any thread.
class ZRUtils {
  public:
    ZRUtils() = delete;

    // Encoded version of the running system: major, two-digit minor and two-digit bug-fix
    // joined as decimals (10.7.5 gives 100705); 0 when the version cannot be read.
    static int OSXVersion();

    // ---- Volume lists (ZRUtils+Volumes.cpp) ----------------------------------------------
    // A volume is "/" or a mount point directly inside "/Volumes" whose name is not hidden.

    // Mounted volumes offered as sources and destinations, in mounting order ("/" first).
    // Paths holding "/Users/" and "/Network", "/home", "/net" are never offered; server
    // volumes only when withRemote is true.
    static std::vector<std::string> mountedDiskWithRemoteVolumes(bool withRemote);
    // As above; without withTimeMachine a volume holding "Backups.backupdb" at its root is
    // left out, except "/".
    static std::vector<std::string> mountedDiskWithRemoteVolumesAndTimeMachine(
        bool withRemote, bool withTimeMachine);
    // Mount points of the mounted server volumes.
    static std::vector<std::string> mountedRemoteVolumes();
    // Whether a volume is really mounted at the path: "/" always is; any other path must
    // exist and be the mount point of a file system, so that a folder left behind by a volume
    // that went away counts as absent. Nothing or an empty path is absent.
    static bool testPresenceOfVolume(const std::optional<std::string>& path);
    // ---- end of volume lists ---------------------------------------------------------------
};

}  // namespace services
