/*
 * Describes Linux block devices by combining sysfs attributes, libblkid probes of the file-system
 * superblock and the partition table, and the mount table. describe checks the name and reads the
 * device number from sysfs. For a partition it also reads the partition number and the parent
 * disk, then fills hardware facts, file-system facts and partition-table facts in that order.
 * Last, it finds the mount point by device number. allNames walks /sys/block for disks and their
 * partitions, and nameForDevno resolves a device number through /sys/dev/block. The helpers share
 * kSysBlock and the sysfs readers, which turn a missing or unparsable file into nothing or 0.
 */
#include "services/BlockDevice.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/UniqueFd.h"
#include "services/MountTable.h"

namespace services {

namespace fs = std::filesystem;

namespace {

// Each disk and each partition has an entry here under its kernel name; the helpers join attribute
// file names onto it.
const fs::path kSysBlock = "/sys/class/block";

// Lets Probe free the libblkid probe on every early return of the probe functions.
struct ProbeDeleter {
    void operator()(blkid_struct_probe* p) const { blkid_free_probe(p); }
};
using Probe = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

// Gives the first line of a sysfs attribute with white space trimmed at both ends, e.g. "  8:1\n"
// gives "8:1". Nothing when the file cannot be opened, has no line, or holds only white space.
std::optional<std::string> readSysfsLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) {
        ++start;
    }
    line.erase(0, start);
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

// 0 stands for a missing file and for text stoull rejects as well as for a real 0. stoull reads a
// leading number and ignores what follows, so "2048 x" gives 2048.
std::uint64_t readSysfsNumber(const fs::path& file) {
    auto line = readSysfsLine(file);
    if (!line) {
        return 0;
    }
    try {
        return std::stoull(*line);
    } catch (...) {
        return 0;
    }
}

// libblkid may count the terminating NUL in len, so strnlen cuts the value at the first NUL within
// len. An empty value is reported as nothing, the same as a missing one.
std::optional<std::string> probeValue(blkid_probe pr, const char* name) {
    const char* data = nullptr;
    size_t len = 0;
    if (blkid_probe_lookup_value(pr, name, &data, &len) != 0 || !data) {
        return std::nullopt;
    }
    std::string value(data, strnlen(data, len));
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

// toupper gets each byte as unsigned char, so bytes above 0x7F are not passed as negative values.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Opens a device node read-only; the node of a partition may be missing in a container, in
// which case callers read the partition through its disk at the partition's offset.
platform::UniqueFd openNode(const std::string& name) {
    std::string node = "/dev/" + name;
    return platform::UniqueFd(::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// Fills label, UUID, type and mountability from the superblock and leaves them as they were when
// any step fails. When a partition's own node cannot be opened, the disk node is probed over the
// partition's byte range instead. sysfs start and size count 512-byte sectors, so a partition at
// sector 2048 with 1048576 sectors is probed at offset 1048576 over 536870912 bytes.
void probeFileSystem(DiskDescription& d) {
    platform::UniqueFd fd = openNode(d.bsdName);
    blkid_loff_t offset = 0;
    blkid_loff_t size = 0;
    if (!fd && !d.wholeDisk) {
        fd = openNode(d.wholeDiskName);
        offset = static_cast<blkid_loff_t>(readSysfsNumber(kSysBlock / d.bsdName / "start")) * 512;
        size = static_cast<blkid_loff_t>(readSysfsNumber(kSysBlock / d.bsdName / "size")) * 512;
        // A size of 0 tells libblkid to use the whole device, so a partition whose size reads as 0
        // is not probed at all.
        if (size == 0) {
            return;
        }
    }
    // Reached when a whole disk's node failed to open, or when the fallback disk node failed too.
    if (!fd) {
        return;
    }
    Probe pr(blkid_new_probe());
    if (!pr || blkid_probe_set_device(pr.get(), fd.get(), offset, size) != 0) {
        return;
    }
    // Only superblock probing is on, with partition probing off, so the result describes the file
    // system in this range and not a partition table on it. The flags request the four values read
    // below.
    blkid_probe_enable_superblocks(pr.get(), 1);
    blkid_probe_set_superblocks_flags(
        pr.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(pr.get(), 0);
    // blkid_do_safeprobe is nonzero when nothing is found, on error, and when signatures conflict;
    // in each case the description is left unchanged.
    if (blkid_do_safeprobe(pr.get()) != 0) {
        return;
    }
    d.volumeName = probeValue(pr.get(), "LABEL");
    d.volumeUUID = probeValue(pr.get(), "UUID");
    d.volumeKind = probeValue(pr.get(), "TYPE");
    // libblkid gives USAGE "filesystem" for mountable file systems, so a swap area, RAID member or
    // encrypted container stays not mountable.
    d.volumeMountable = probeValue(pr.get(), "USAGE") == std::optional<std::string>("filesystem");
}

// Always reads the table of the whole disk. For a disk it sets the scheme name; for a partition it
// looks up the table's entry with the partition's sysfs number and takes that entry's type and
// GUID.
void probePartitionTable(DiskDescription& d) {
    platform::UniqueFd fd = openNode(d.wholeDiskName);
    if (!fd) {
        return;
    }
    Probe pr(blkid_new_probe());
    if (!pr || blkid_probe_set_device(pr.get(), fd.get(), 0, 0) != 0) {
        return;
    }
    blkid_probe_enable_superblocks(pr.get(), 0);
    blkid_probe_enable_partitions(pr.get(), 1);
    blkid_probe_set_partitions_flags(pr.get(), BLKID_PARTS_ENTRY_DETAILS);
    // Nothing when no table is recognised; scheme, content and GUID then stay unset.
    blkid_partlist list = blkid_probe_get_partitions(pr.get());
    if (!list) {
        return;
    }
    blkid_parttable table = blkid_partlist_get_table(list);
    const char* type = table ? blkid_parttable_get_type(table) : nullptr;
    std::string tableType = type ? type : "";
    if (d.wholeDisk) {
        // A whole disk's mediaContent is its scheme name as well, so both stay unset for a table
        // type schemeName does not know.
        d.partitionScheme = BlockDevice::schemeName(tableType);
        d.mediaContent = d.partitionScheme;
        return;
    }
    blkid_partition part = blkid_partlist_get_partition_by_partno(list, d.partitionNumber);
    if (!part) {
        return;
    }
    // On GPT the partition's own GUID and its type GUID are both stored upper-cased.
    if (tableType == "gpt") {
        if (const char* uuid = blkid_partition_get_uuid(part); uuid && *uuid) {
            d.deviceGUID = upper(uuid);
        }
        if (const char* t = blkid_partition_get_type_string(part); t && *t) {
            d.mediaContent = upper(t);
        }
    } else {
        // Other tables give a numeric type written in lower-case hex, e.g. 131 becomes "0x83".
        // Sixteen bytes hold "0x", eight hex digits and the NUL.
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", blkid_partition_get_type(part));
        d.mediaContent = hex;
    }
}

// Model and vendor are read from the disk's device folder, so a partition reports its disk's
// hardware. The protocol comes from the disk's resolved sysfs path, and the first match in the
// order shown wins. A USB-attached SCSI disk whose path holds both "/usb" and "/host" is therefore
// USB. If canonical fails the path is empty, and only a loop name can still set a protocol.
void readHardware(DiskDescription& d) {
    fs::path disk = kSysBlock / d.wholeDiskName;
    d.deviceModel = readSysfsLine(disk / "device" / "model");
    d.deviceVendor = readSysfsLine(disk / "device" / "vendor");
    std::error_code ec;
    std::string where = fs::canonical(disk, ec).string();
    // rfind from position 0 tests only for the prefix "loop".
    if (d.wholeDiskName.rfind("loop", 0) == 0) {
        // A loop device is a disk held in a file: the platform calls that a disk image.
        if (!d.deviceModel) {
            d.deviceModel = "Disk Image";
        }
        d.deviceProtocol = "Virtual Interface";
    } else if (where.find("/usb") != std::string::npos) {
        d.deviceProtocol = "USB";
    } else if (where.find("/nvme") != std::string::npos) {
        d.deviceProtocol = "PCI-Express";
    } else if (where.find("/ata") != std::string::npos) {
        d.deviceProtocol = "SATA";
    } else if (where.find("/virtual/") != std::string::npos ||
               where.find("/virtio") != std::string::npos) {
        d.deviceProtocol = "Virtual Interface";
    } else if (where.find("/host") != std::string::npos) {
        d.deviceProtocol = "SCSI";
    }
}

}  // namespace

std::optional<std::string> BlockDevice::schemeName(const std::string& blkidTableType) {
    if (blkidTableType == "gpt") {
        return std::string("GUID_partition_scheme");
    }
    if (blkidTableType == "dos") {
        return std::string("FDisk_partition_scheme");
    }
    if (blkidTableType == "mac") {
        return std::string("Apple_partition_scheme");
    }
    return std::nullopt;
}

// The name check keeps the sysfs path to one entry directly under /sys/class/block, so "..", "."
// or any name with a slash cannot reach other folders. An entry with no dev file is not taken as a
// device.
std::optional<DiskDescription> BlockDevice::describe(const std::string& bsdName) {
    if (bsdName.empty() || bsdName.find('/') != std::string::npos || bsdName == "." ||
        bsdName == "..") {
        return std::nullopt;
    }
    fs::path entry = kSysBlock / bsdName;
    std::error_code ec;
    if (!fs::exists(entry / "dev", ec)) {
        return std::nullopt;
    }
    DiskDescription d;
    d.bsdName = bsdName;
    unsigned major = 0;
    unsigned minor = 0;
    // When dev is missing or malformed, devno stays 0 and the mount lookup below is skipped.
    if (auto dev = readSysfsLine(entry / "dev");
        dev && sscanf(dev->c_str(), "%u:%u", &major, &minor) == 2) {
        d.devno = makedev(major, minor);
    }
    if (fs::exists(entry / "partition", ec)) {
        d.wholeDisk = false;
        d.partitionNumber = static_cast<int>(readSysfsNumber(entry / "partition"));
        // The disk is the partition's parent in the device tree, whatever the names look like.
        d.wholeDiskName = fs::canonical(entry, ec).parent_path().filename().string();
        if (ec) {
            return std::nullopt;
        }
    } else {
        d.wholeDiskName = bsdName;
    }
    // wholeDiskName must be set before these, since the file-system fallback and the
    // partition-table probe both open the disk's node.
    readHardware(d);
    probeFileSystem(d);
    probePartitionTable(d);
    if (d.devno != 0) {
        // The table is read afresh here, and the first entry with the device number wins when one
        // file system is mounted at several points.
        for (const MountEntry& m : MountTable::current()) {
            if (m.devno == d.devno) {
                d.volumePath = m.target;
                break;
            }
        }
    }
    return d;
}

// Disks are sorted by name. A disk whose size reads as 0 is left out together with its partitions.
// A disk's partitions are its subfolders holding a partition file, sorted by number and then name,
// so sda10 follows sda2. Iteration errors only end a listing early, through ec.
std::vector<std::string> BlockDevice::allNames() {
    std::vector<std::string> names;
    std::error_code ec;
    std::vector<std::string> disks;
    for (const auto& e : fs::directory_iterator("/sys/block", ec)) {
        disks.push_back(e.path().filename().string());
    }
    std::sort(disks.begin(), disks.end());
    for (const std::string& disk : disks) {
        if (readSysfsNumber(fs::path("/sys/block") / disk / "size") == 0) {
            continue;
        }
        names.push_back(disk);
        std::vector<std::pair<std::uint64_t, std::string>> parts;
        for (const auto& e : fs::directory_iterator(fs::path("/sys/block") / disk, ec)) {
            if (fs::exists(e.path() / "partition", ec)) {
                parts.emplace_back(readSysfsNumber(e.path() / "partition"),
                                   e.path().filename().string());
            }
        }
        std::sort(parts.begin(), parts.end());
        for (auto& p : parts) {
            names.push_back(std::move(p.second));
        }
    }
    return names;
}

// /sys/dev/block/major:minor is a link into the device tree whose last component is the kernel
// name, e.g. "8:1" leads to ".../sda/sda1" and gives "sda1". No link means no block device has
// that number.
std::optional<std::string> BlockDevice::nameForDevno(dev_t devno) {
    fs::path link = fs::path("/sys/dev/block") /
                    (std::to_string(major(devno)) + ":" + std::to_string(minor(devno)));
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        return std::nullopt;
    }
    return target.filename().string();
}

}  // namespace services
