#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace services {

// Stateless file and volume utilities; every operation is class-level and may run on any
// thread.
class VEK_FilesUtils {
  public:
    VEK_FilesUtils() = delete;

    // ---- Volume queries (VEK_FilesUtils+Volumes.cpp) ---------------------------------------
    // Each takes any absolute path on a volume; a final symbolic link is not followed.

    // Mount point of the file system holding the path; nothing when the path does not exist.
    static std::optional<std::string> getVolumePathFor(const std::string& path);
    // A non-zero 16-bit reference of the volume holding the path, 0 when there is none. A
    // plain folder under "/Volumes" (on the start-up volume) is no volume and gives 0.
    static std::uint16_t getVolumeRefNum(const std::string& path);
    // The volume is a network file system mounted from a host other than localhost.
    static bool isVolumeServer(const std::string& path);
    // The volume keeps full POSIX metadata (hfs, hfsplus, ext2/3/4, xfs, btrfs, f2fs, zfs,
    // tmpfs); the name stays that of the platform's test.
    static bool isVolumeHFS(const std::string& path);
    // The volume holding the path has a folder "Backups.backupdb" at its root.
    static bool isTimeMachineDisk(const std::string& path);
    // Whether the last component may name a volume: ASCII only, and punctuation only together
    // with "-" or "_".
    static bool isVolumeNameValid(const std::string& path);
    // On the path's text alone: "", "/" and "/Volumes/<name>".
    static bool isRootOfVolume(const std::string& path);
    // ---- end of volume queries -------------------------------------------------------------
};

}  // namespace services
