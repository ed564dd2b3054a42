/*
 * Reads mounted file systems and per-device volume details straight from the mount table, the
 * block-device tree and statvfs on each call. A device's volume name is its label, or else the
 * last component of a volume-shaped mount point. The information dictionary is filled from the
 * device description, with sizes only for a real volume, and a partition takes its partition map
 * from its whole disk.
 */
#include "services/VEK_MountVolume.h"

#include <sys/statvfs.h>

#include <filesystem>

#include "services/BlockDevice.h"
#include "services/MountTable.h"
#include "services/VEK_FilesUtils.h"
#include "services/VolumeIdentity.h"

namespace services {

namespace {

// "/" stays "/" and a name without a slash comes back whole, while "/dev/sda1/" gives "sda1".
std::string lastComponent(std::string name) {
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    auto slash = name.rfind('/');
    if (slash == std::string::npos || name.size() == 1) {
        return name;
    }
    return name.substr(slash + 1);
}

// A mounted volume without a label is known by its folder in the volumes folder.
std::optional<std::string> volumeName(const DiskDescription& d) {
    if (d.volumeName) {
        return d.volumeName;
    }
    if (d.volumePath && *d.volumePath != "/" && VolumeIdentity::plainVolumePath(*d.volumePath)) {
        std::string name = lastComponent(*d.volumePath);
        if (!name.empty()) {
            return name;
        }
    }
    return std::nullopt;
}

void setIfPresent(platform::Dictionary& dict, const char* key,
                  const std::optional<std::string>& value) {
    if (value) {
        dict.set(key, *value);
    }
}

}  // namespace

std::vector<std::string> VEK_MountVolume::getAllMountedVolumesBSDName() {
    std::vector<std::string> names;
    for (const MountEntry& m : MountTable::current()) {
        // Automounter map entries name no device and are skipped.
        if (m.source.rfind("map ", 0) == 0) {
            continue;
        }
        // The mounted-from name may be a link (/dev/disk/by-label/…) or a mapper name; the
        // device number says which block device it really is.
        if (auto device = BlockDevice::nameForDevno(m.devno);
            device && m.source.rfind("/dev/", 0) == 0) {
            names.push_back(*device);
        } else {
            // Sources outside /dev, or whose device number maps to no block device, keep their own
            // last component, such as "tmpfs" or a server's share name.
            names.push_back(lastComponent(m.source));
        }
    }
    return names;
}

std::optional<platform::Dictionary> VEK_MountVolume::getInformationForBSDName(
    const std::string& bsdName) {
    std::error_code ec;
    // Without the block-device tree no device can be described, so nothing is returned rather than
    // a partial dictionary.
    if (!std::filesystem::is_directory("/sys/class/block", ec)) {
        return std::nullopt;
    }
    platform::Dictionary info;
    info.set(kBsdNameKey, bsdName);
    auto d = BlockDevice::describe(bsdName);
    if (!d) {
        return info;
    }
    // uuid starts empty and is replaced only when the volume has its own UUID.
    info.set(kUuidKey, std::string());
    info.set(kIntelBootOkKey, d->deviceGUID.has_value());
    auto name = volumeName(*d);
    if (!name) {
        // An unnamed device falls back to its model for volName and reports its media content as
        // the partition map.
        info.set(kMountableKey, d->volumeMountable);
        setIfPresent(info, kVolNameKey, d->deviceModel);
        setIfPresent(info, kConnectionKey, d->deviceProtocol);
        setIfPresent(info, kFormatKey, d->mediaContent);
        setIfPresent(info, kVendorKey, d->deviceVendor);
        setIfPresent(info, kDiskPartitionMapKey, d->mediaContent);
        return info;
    }
    info.set(kMountableKey, d->volumeMountable);
    info.set(kVolNameKey, *name);
    setIfPresent(info, kVolPathKey, d->volumePath);
    setIfPresent(info, kConnectionKey, d->deviceProtocol);
    setIfPresent(info, kFormatKey, d->mediaContent);
    setIfPresent(info, kVendorKey, d->deviceVendor);
    setIfPresent(info, kVolKindKey, d->volumeKind);
    setIfPresent(info, kUuidKey, d->volumeUUID);
    // Sizes are given only for a path that getVolumeRefNum accepts; for example, 1000 available
    // blocks of 4096 bytes give a volFreeSize of 4096000.
    if (d->volumePath && VEK_FilesUtils::getVolumeRefNum(*d->volumePath) != 0) {
        struct statvfs st {};
        if (::statvfs(d->volumePath->c_str(), &st) == 0) {
            info.set(kVolFreeSizeKey, static_cast<double>(st.f_bavail) * st.f_frsize);
            info.set(kVolSizeKey, static_cast<double>(st.f_blocks) * st.f_frsize);
        }
    }
    if (d->wholeDisk) {
        setIfPresent(info, kDiskPartitionMapKey, d->partitionScheme);
    } else if (auto disk = getInformationForBSDName(d->wholeDiskName)) {
        if (const platform::Value* map = disk->find(kDiskPartitionMapKey)) {
            info.set(kDiskPartitionMapKey, *map);
        }
    }
    return info;
}

std::optional<std::string> VEK_MountVolume::volumeNameForBSD(const std::string& bsdName) {
    auto d = BlockDevice::describe(bsdName);
    if (!d) {
        return std::nullopt;
    }
    return volumeName(*d);
}

}  // namespace services
