#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace services {

// Mounted file systems and the volume information of one device, asked of the kernel
// directly (no cached list); every operation may run on any thread.
class VEK_MountVolume {
  public:
    VEK_MountVolume() = delete;

    // Keys of the volume information dictionary.
    static constexpr const char* kBsdNameKey = "bsdName";
    static constexpr const char* kUuidKey = "uuid";
    static constexpr const char* kIntelBootOkKey = "intelBootOk";
    static constexpr const char* kMountableKey = "mountable";
    static constexpr const char* kVolNameKey = "volName";
    static constexpr const char* kVolPathKey = "volPath";
    static constexpr const char* kConnectionKey = "connection";
    static constexpr const char* kFormatKey = "format";
    static constexpr const char* kVendorKey = "vendor";
    static constexpr const char* kVolKindKey = "volKind";
    static constexpr const char* kVolFreeSizeKey = "volFreeSize";
    static constexpr const char* kVolSizeKey = "volSize";
    static constexpr const char* kDiskPartitionMapKey = "diskPartitionMap";

    // One name per mounted file system, in mounting order: the block device's name when the
    // file system lies on one ("sda1"), else the last component of the mounted-from name
    // ("tmpfs", the share of a server volume). Automounter maps are left out.
    static std::vector<std::string> getAllMountedVolumesBSDName();

    // The volume information dictionary of a device name. An unknown device gives a dictionary
    // holding "bsdName" alone; nothing only when the block-device tree cannot be read.
    static std::optional<platform::Dictionary> getInformationForBSDName(const std::string& bsdName);

    // The device's volume name: its file-system label, else the name of its mount point when
    // it is mounted in the volumes folder; nothing for an unknown or unnamed device.
    static std::optional<std::string> volumeNameForBSD(const std::string& bsdName);
};

}  // namespace services
