#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace services {

// The platform's reference to an existing item: the item itself, a final link not followed.
struct FSRef {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
};

// Questions about single items and volumes; class-level, stateless, any thread.
class VEK_FilesUtils {
  public:
    VEK_FilesUtils() = delete;

    // Result codes of the platform.
    static constexpr std::int16_t kNoErr = 0;
    static constexpr std::int16_t kFileNotFound = -43;
    static constexpr std::int16_t kPermissionError = -54;
    static constexpr std::int16_t kIOError = -36;

    // --- Items ---

    // True when the path leads somewhere or the item itself exists (a broken link exists).
    static bool fileExistsAtPath(const std::string& path);
    // As above; *isDirectory tells whether the path (links followed) is a folder, and is
    // false for a broken link.
    static bool fileExistsAtPathIsDirectory(const std::string& path, bool* isDirectory);
    // An "app" extension in any case, or a folder whose Contents/Info.plist names the
    // package type "APPL".
    static bool isApplication(const std::string& path);
    static bool getFSRef(FSRef* ref, const std::string& path);
    // Visibility is the invisible bit of the Finder flags in "user.com.apple.FinderInfo".
    // An item without readable Finder information is visible.
    static bool isVisible(const std::string& path);
    // 0 on success or when the item already had that visibility (nothing is written then);
    // -43 when the item does not exist; otherwise the code of the failed write.
    static std::int16_t setVisible(const std::string& path, bool visible);

    // --- Systems on volumes ---

    static bool volumeContainsASystem(const std::string& volumePath);
    // "x86_64", "i386", "ppc", "arm64"; "" when unknown.
    static std::string getMachineArchitecture();
    // Runs "/usr/sbin/bless" for the system on the volume when the tool is present.
    // False when the volume holds no blessable system, is not a mounted volume's root, or
    // the architecture is unknown; true otherwise, whatever the tool answered.
    static bool blessOSXVolume(const std::string& volumePath,
                               const std::optional<std::string>& forcedArchitecture);
    // "/" always; otherwise whether the volume's file system keeps no ownership at all.
    static bool doesVolumeIgnorePermissions(const std::string& volumePath);
    // Asks the Finder, through osascript when present, to change the setting of the disk
    // named by the mount point's last component ("Backup" for "/run/media/ann/Backup"). True
    // without asking anything for "", "/", a path without a volume's shape, or a volume that
    // already has the setting. The request runs as the invoking user: the user named by
    // PKEXEC_UID when the account database knows that user (the privileged runner's ids are
    // all root), else the real user id; as root only when that user is root. False only when
    // the request could not be made at all.
    static bool setIgnorePermissions(bool ignore, const std::string& volumePath);
    // The same, run as the given user (root's request runs as root).
    static bool setIgnorePermissions(bool ignore, const std::string& volumePath, uid_t user);

    // ---- Volume queries (VEK_FilesUtils+Volumes.cpp) ---------------------------------------
    // Each takes any absolute path on a volume; a final symbolic link is not followed.

    // Mount point of the file system holding the path; nothing when the path does not exist.
    static std::optional<std::string> getVolumePathFor(const std::string& path);
    // A non-zero 16-bit reference of the volume holding the path, 0 when there is none. A
    // path inside any volumes folder ("/Volumes", "/media", "/media/<user>",
    // "/run/media/<user>") that lies on a file system mounted outside every volumes folder
    // (a plain folder left on the start-up volume, or on a file system mounted over a volumes
    // folder itself) is on no volume and gives 0.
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
    // On the path's text alone, nothing looked up: "", "/", every path with a volume's shape
    // ("/Volumes/<name>", "/media/<name>", "/media/<user>/<name>", "/run/media/<user>/<name>",
    // trailing slashes allowed; see VolumeIdentity::plainVolumePath), and as the platform
    // counted them "/Volumes" and "/Volumes/<one component>" whatever that component is.
    // Whether a file system is mounted there is not asked: VolumeIdentity::open answers that.
    static bool isRootOfVolume(const std::string& path);
    // ---- end of volume queries -------------------------------------------------------------
};

}  // namespace services
