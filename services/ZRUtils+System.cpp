/*
 * Reads facts about systems and disks from the running machine. versionOfOSOnVolumeHuman takes the
 * first dotted version string from property lists on a volume. partitionSchemeOfVolume finds the
 * device mounted at a path in /proc/self/mountinfo and maps it to its whole disk. It asks libblkid
 * for the partition-table type, falls back to udev's record, and turns that type into a scheme
 * name, on which checkBootableDestinationVolume decides. reportBadItemsInVolumesFolder compares
 * device numbers, and computerName reads machine-info before the host name.
 */
#include <blkid/blkid.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "platform/Directory.h"
#include "platform/FileStatus.h"
#include "platform/PropertyList.h"
#include "services/VEK_FilesUtils.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

// Nothing when the list is missing, is not a dictionary, lacks the key, or holds a non-string
// there.
std::optional<std::string> stringIn(const std::optional<platform::Value>& plist, const char* key) {
    if (!plist || plist->asDictionary() == nullptr) {
        return std::nullopt;
    }
    const platform::Value* value = plist->asDictionary()->find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

// "10.6.8" qualifies; "10" does not.
bool looksLikeVersion(const std::optional<std::string>& text) {
    return text && !text->empty() && text->find('.') != std::string::npos;
}

// These deleters let unique_ptr release the libmount table and the blkid probe on every return
// path.
struct MountTableFree {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct ProbeFree {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

// The source device of the file system mounted exactly at the path (the last such mount,
// the one that is visible).
std::optional<std::string> mountSource(const std::string& mountPoint) {
    std::unique_ptr<libmnt_table, MountTableFree> table(
        mnt_new_table_from_file("/proc/self/mountinfo"));
    if (!table) {
        return std::nullopt;
    }
    libmnt_fs* found = nullptr;
    // The iterator is not held by a smart pointer and is freed below. `found` points into the
    // table, so its source is copied into a string before the table is released.
    libmnt_iter* iterator = mnt_new_iter(MNT_ITER_BACKWARD);
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        if (target != nullptr && mountPoint == target) {
            found = fs;
            break;
        }
    }
    std::optional<std::string> source;
    if (found != nullptr) {
        if (const char* path = mnt_fs_get_srcpath(found); path != nullptr) {
            source = path;
        }
    }
    mnt_free_iter(iterator);
    return source;
}

std::optional<std::string> probeTableType(const std::string& disk) {
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree> probe(
        blkid_new_probe_from_filename(disk.c_str()));
    if (!probe) {
        return std::nullopt;
    }
    // Superblock probing is off and partition probing is on, so only the partition table is
    // examined. A nonzero safeprobe result means an error, an ambiguous result or nothing found.
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_probe_enable_partitions(probe.get(), 1);
    if (blkid_do_safeprobe(probe.get()) != 0) {
        return std::nullopt;
    }
    const char* type = nullptr;
    // libblkid reports the partition-table type under "PTTYPE", such as "gpt" or "dos".
    if (blkid_probe_lookup_value(probe.get(), "PTTYPE", &type, nullptr) != 0 || type == nullptr) {
        return std::nullopt;
    }
    return std::string(type);
}

// Without the right to read the disk, the device manager's record still tells the type.
std::optional<std::string> recordedTableType(dev_t disk) {
    // The record is named by the whole disk's major and minor numbers, e.g. 8:0 gives
    // /run/udev/data/b8:0. A missing file makes getline fail at once, giving nothing.
    std::ifstream record("/run/udev/data/b" + std::to_string(major(disk)) + ":" +
                         std::to_string(minor(disk)));
    static constexpr std::string_view kKey = "E:ID_PART_TABLE_TYPE=";
    for (std::string line; std::getline(record, line);) {
        if (line.starts_with(kKey)) {
            return line.substr(kKey.size());
        }
    }
    return std::nullopt;
}

std::optional<std::string> tableTypeOfDevice(const std::string& device) {
    struct stat status {};
    // Only a block device qualifies; any other source, a regular file included, gives nothing.
    if (::stat(device.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        return std::nullopt;
    }
    dev_t disk = 0;
    // The partition's device number is mapped to its whole disk's, where the table lives (sda2 to
    // sda).
    if (blkid_devno_to_wholedisk(status.st_rdev, nullptr, 0, &disk) != 0) {
        return std::nullopt;
    }
    // The name is allocated by libblkid and released with free. When it is null, the probe is
    // skipped and only the udev record is read.
    std::unique_ptr<char, decltype(&::free)> diskPath(blkid_devno_to_devname(disk), &::free);
    if (diskPath) {
        if (auto type = probeTableType(diskPath.get())) {
            return type;
        }
    }
    return recordedTableType(disk);
}

}  // namespace

std::optional<std::string> ZRUtils::versionOfOSOnVolumeHuman(const std::string& volumePath) {
    if (!VEK_FilesUtils::volumeContainsASystem(volumePath)) {
        return std::nullopt;
    }
    auto systemVersion = platform::PropertyList::readFile(
        volumePath + "/System/Library/CoreServices/SystemVersion.plist");
    auto finderInfo = platform::PropertyList::readFile(
        volumePath + "/System/Library/CoreServices/Finder.app/Contents/Info.plist");
    // Preference order: the user-visible version, then the product version, then Finder's short
    // version.
    for (auto candidate : {stringIn(systemVersion, "ProductUserVisibleVersion"),
                           stringIn(systemVersion, "ProductVersion"),
                           stringIn(finderInfo, "CFBundleShortVersionString")}) {
        if (looksLikeVersion(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ZRUtils::partitionSchemeName(const std::string& blkidType) {
    if (blkidType == "gpt") {
        return "GUID_partition_scheme";
    }
    if (blkidType == "dos") {
        return "FDisk_partition_scheme";
    }
    if (blkidType == "mac") {
        return "Apple_partition_scheme";
    }
    // Other libblkid types, such as "sun" or "bsd", give nothing.
    return std::nullopt;
}

std::optional<std::string> ZRUtils::partitionSchemeOfVolume(const std::string& volumePath) {
    auto source = mountSource(volumePath);
    if (!source) {
        return std::nullopt;
    }
    auto type = tableTypeOfDevice(*source);
    return type ? partitionSchemeName(*type) : std::nullopt;
}

bool ZRUtils::checkBootableDestinationVolume(const std::string& volumePath) {
    if (volumePath.empty()) {
        return false;
    }
    auto scheme = partitionSchemeOfVolume(volumePath);
    // On a machine whose architecture reads "ppc", the result is always false.
    if (!scheme || VEK_FilesUtils::getMachineArchitecture() == "ppc") {
        return false;
    }
    // Only the GUID scheme passes: "GUID_partition_scheme" lowered contains "guid", while FDisk
    // and Apple schemes give false.
    return scheme->size() >= 4 &&
           VEK_StringUtils::lowercaseString(*scheme).find("guid") != std::string::npos;
}

std::optional<std::vector<std::string>> ZRUtils::reportBadItemsInVolumesFolder(
    const std::string& volumesFolder, const std::string& startupVolume) {
    // The start-up volume is read through links, but entries are not, so a link in the volumes
    // folder is skipped as a non-directory.
    auto startup = platform::FileStat::following(startupVolume);
    auto names = platform::Directory::list(volumesFolder);
    if (!startup || !names) {
        return std::nullopt;
    }
    std::vector<std::string> ghosts;
    for (const auto& name : *names) {
        std::string path = volumesFolder + "/" + name;
        auto status = platform::FileStat::ofItem(path);
        if (!status || status->kind != platform::FileKind::Directory) {
            continue;
        }
        // A directory on the start-up volume's device is no mount point, such as a folder left by
        // a disk that went away. "drobo" is sought in the whole lowered path.
        if (status->device == startup->device &&
            VEK_StringUtils::lowercaseString(path).find("drobo") == std::string::npos) {
            ghosts.push_back(std::move(path));
        }
    }
    // An empty result is reported as nothing, the same as a failure to read.
    if (ghosts.empty()) {
        return std::nullopt;
    }
    return ghosts;
}

std::optional<std::string> ZRUtils::computerName() {
    std::ifstream machineInfo("/etc/machine-info");
    static constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    for (std::string line; std::getline(machineInfo, line);) {
        if (!line.starts_with(kKey)) {
            continue;
        }
        std::string value = line.substr(kKey.size());
        // Matching outer quotes are stripped: "\"My Mac\"" gives My Mac. A value left empty moves
        // the search to later lines and then to the host name.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (!value.empty()) {
            return value;
        }
    }
    // One byte is held back so that a truncated host name still ends in a zero byte.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        return std::string(host);
    }
    return std::nullopt;
}

}  // namespace services
