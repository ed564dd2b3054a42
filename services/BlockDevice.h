#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace services {

// What the system knows about one disk or partition, gathered from sysfs, the partition table
// and the file system's superblock (libblkid), and the mount table.
struct DiskDescription {
    std::string bsdName;  // "sda1", "loop0"
    bool wholeDisk = true;
    std::string wholeDiskName;  // the disk itself, or the disk a partition lies on
    int partitionNumber = 0;    // 0 for a whole disk
    dev_t devno = 0;

    std::optional<std::string> volumeName;  // file-system label
    std::optional<std::string> volumeUUID;  // file-system UUID
    std::optional<std::string> volumeKind;  // file-system type ("ext4")
    bool volumeMountable = false;           // holds a file system the kernel may mount
    std::optional<std::string> volumePath;  // mount point when mounted
    std::optional<std::string> deviceGUID;  // partition UUID on a GUID partition table
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceProtocol;
    std::optional<std::string> deviceVendor;
    // A partition's type (type GUID on GPT, "0x83" on a DOS table); a whole disk's partition
    // scheme name ("GUID_partition_scheme").
    std::optional<std::string> mediaContent;
    // Partition scheme of the whole disk, in the platform's names; only for whole disks.
    std::optional<std::string> partitionScheme;
};

// Block devices of the machine.
class BlockDevice {
  public:
    // Nothing when sysfs has no such block device.
    static std::optional<DiskDescription> describe(const std::string& bsdName);
    // Every disk with a medium, each followed by its partitions in partition-number order.
    static std::vector<std::string> allNames();
    // The block device of a device number, or nothing (tmpfs and other virtual file systems).
    static std::optional<std::string> nameForDevno(dev_t devno);
    // Linux table names mapped to the platform's: gpt, dos and mac; nothing for the others.
    static std::optional<std::string> schemeName(const std::string& blkidTableType);
};

}  // namespace services
