#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tools/diskimage/DiskImageOutcome.h"

namespace diskimage {

// Mounting images in the volumes folder, where the programs look for volumes: an image's
// volume goes to "/Volumes/" + its volume name. Root only.
//
// Everything here runs as root over names users choose (the image path, the volume name in
// its Info.plist, the path to detach), so: the image is opened with the invoking user's
// rights and never through a link; the mount point is a folder directly in /Volumes, looked
// at and opened without following a link and mounted on through the very folder opened; an
// image's file system is mounted without set-user-id programs and device files, since its
// contents are whatever its user put there; and detach unmounts only the volume of a disk
// image.
class VolumeMounter {
  public:
    VolumeMounter() = delete;

    static constexpr const char* kVolumesFolder = "/Volumes";
    // Marks a mount point folder that attach made, so that detach removes it and nothing
    // else. Root alone can set attributes of this namespace.
    static constexpr const char* kMadeHereAttribute = "trusted.ostrel.mount-point";

    // Attaches the image at `imagePath` and mounts its volume. When that image is mounted at
    // its mount point already, answers the mount point as a success. `invokingUser` is the
    // user for whom the tool runs (pkexec), whose rights open the image.
    static DiskImageOutcome attach(const std::string& imagePath, std::optional<uid_t> invokingUser);

    // Unmounts the disk-image volume at `mountPoint` ("/Volumes/NAME"); with force, lazily when
    // it is busy (the volume leaves the folder at once, the file system goes when its last
    // user closes it). Then releases the loop device and removes the mount point folder that
    // attach made.
    static DiskImageOutcome detach(const std::string& mountPoint, bool force);
};

}  // namespace diskimage
