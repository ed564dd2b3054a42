#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace services {

// Which paths name volumes, and whether two volumes are really one file system or one lies
// inside the other, whatever the spelling of their paths.
//
// A volume is "/" or a file system mounted directly inside a volumes folder: "/Volumes",
// "/media/<user>", "/run/media/<user>" or "/media". Volume paths are taken literally: no
// component may be empty, "." or "..", so that a path can't lead somewhere other than what
// its text says; only trailing slashes are dropped.
class VolumeIdentity {
  public:
    VolumeIdentity() = delete;

    // The mounted root of a volume, held open.
    struct Root {
        // Opened O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC.
        platform::UniqueFd fd;
        // The volume path in its plain form ("/Volumes/Backup").
        std::string path;
        // Of the opened root folder.
        dev_t device = 0;
        ino_t inode = 0;
        // Of the mount, from the mount table: the file system's device number and the folder
        // of that file system that is mounted there ("/" unless bound from a folder).
        dev_t mountDevice = 0;
        std::string mountRoot = "/";
    };

    enum class Overlap {
        Disjoint,
        Same,                     // one file system folder seen through two paths
        DestinationInsideSource,  // the destination is a folder of the source's tree
        SourceInsideDestination,
    };

    // The plain form of a path that has a volume's shape (trailing slashes dropped), judged on
    // the text alone; nothing for a relative path, a path holding a NUL byte, or one with an
    // empty, "." or ".." component, or not in a volumes folder.
    static std::optional<std::string> plainVolumePath(const std::string& path);
    // The path is already the plain form of a volume path.
    static bool hasVolumeShape(const std::string& path);
    // The volume-shaped paths other than "/" that hold the path (the path itself included),
    // longest first, judged on the text alone; empty components of the path are skipped.
    static std::vector<std::string> enclosingVolumePaths(const std::string& path);
    // Whether the path lies inside a volumes folder ("/Volumes/x", "/media/x",
    // "/run/media/ann/x"), on the text alone.
    static bool isInVolumesFolder(const std::string& path);

    // Opens the volume at the path: the path must have a volume's shape, and its plain form
    // must be exactly where a file system is mounted ("/" always is). Nothing otherwise: a
    // folder left behind by a volume that went away, a link, a folder inside a volume, a path
    // that can't be opened.
    static std::optional<Root> open(const std::string& path);

    // How two opened volumes relate: the same folder (same device and inode of their roots,
    // or the same folder of one file system mounted twice), one mount's folder inside the
    // other's on one file system (bind mounts), or unrelated.
    static Overlap overlap(const Root& source, const Root& destination);
    // The same on the mount table's facts: device and root folder of each mount.
    static Overlap overlapOfMounts(dev_t sourceDevice, const std::string& sourceRoot,
                                   dev_t destinationDevice, const std::string& destinationRoot);
};

}  // namespace services
