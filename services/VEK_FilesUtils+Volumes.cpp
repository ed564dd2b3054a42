#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "services/MountTable.h"
#include "services/VEK_FilesUtils.h"
#include "services/VolumeIdentity.h"

namespace services {

namespace fs = std::filesystem;

namespace {

// The path with its parent folder resolved but its last component kept as it is, so that
// a final link names the link itself.
std::optional<std::string> resolvedKeepingLastLink(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    fs::path p(path);
    while (p.has_relative_path() && p.filename().empty()) {
        p = p.parent_path();  // "/a/b/" names "/a/b"
    }
    if (!p.has_relative_path()) {
        return std::string("/");
    }
    std::error_code ec;
    fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec) {
        return std::nullopt;
    }
    std::string name = p.filename().string();
    if (name == "." || name == "..") {
        fs::path whole = fs::canonical(p, ec);
        return ec ? std::nullopt : std::optional<std::string>(whole.string());
    }
    return (parent / name).string();
}

std::optional<MountEntry> volumeEntryFor(const std::string& path) {
    auto resolved = resolvedKeepingLastLink(path);
    if (!resolved) {
        return std::nullopt;
    }
    return MountTable::entryHoldingPath(MountTable::current(), *resolved);
}

}  // namespace

std::optional<std::string> VEK_FilesUtils::getVolumePathFor(const std::string& path) {
    auto entry = volumeEntryFor(path);
    if (!entry) {
        return std::nullopt;
    }
    return entry->target;
}

std::uint16_t VEK_FilesUtils::getVolumeRefNum(const std::string& path) {
    auto entry = volumeEntryFor(path);
    if (!entry) {
        return 0;
    }
    // Mount ids are unique while mounted; folding them keeps the reference non-zero.
    auto reference = static_cast<std::uint16_t>(entry->id % 0xFFFF + 1);
    // A plain folder in a volumes folder is no volume: the file system holding it is mounted
    // outside the volumes folders ("/", or a file system mounted over a volumes folder).
    if (VolumeIdentity::isInVolumesFolder(path) &&
        !VolumeIdentity::isInVolumesFolder(entry->target)) {
        return 0;
    }
    return reference;
}

bool VEK_FilesUtils::isVolumeServer(const std::string& path) {
    auto entry = volumeEntryFor(path);
    return entry && MountTable::isServerVolume(*entry);
}

bool VEK_FilesUtils::isVolumeHFS(const std::string& path) {
    static constexpr std::array<std::string_view, 10> kFullMetadata = {
        "hfs", "hfsplus", "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "tmpfs"};
    auto entry = volumeEntryFor(path);
    return entry && std::find(kFullMetadata.begin(), kFullMetadata.end(), entry->fsType) !=
                        kFullMetadata.end();
}

bool VEK_FilesUtils::isTimeMachineDisk(const std::string& path) {
    auto volume = getVolumePathFor(path);
    if (!volume) {
        return false;
    }
    std::error_code ec;
    return fs::is_directory(fs::path(*volume) / "Backups.backupdb", ec);
}

bool VEK_FilesUtils::isVolumeNameValid(const std::string& path) {
    fs::path p(path);
    while (p.has_relative_path() && p.filename().empty()) {
        p = p.parent_path();
    }
    std::string name = p.has_relative_path() ? p.filename().string() : p.string();
    if (name == "/") {
        return true;
    }
    bool punctuation = false;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            return false;
        }
        punctuation = punctuation || std::ispunct(c);
    }
    if (punctuation) {
        return name.find('-') != std::string::npos || name.find('_') != std::string::npos;
    }
    return true;
}

bool VEK_FilesUtils::isRootOfVolume(const std::string& path) {
    if (path.empty() || path == "/" || VolumeIdentity::plainVolumePath(path)) {
        return true;
    }
    if (path.rfind("/Volumes/", 0) != 0) {
        return false;
    }
    // Components as the platform counts them: "/", "Volumes", the name, then anything more.
    int components = 1;
    std::string_view rest(path);
    rest.remove_prefix(1);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        if (end > start) {
            ++components;
        }
        start = end + 1;
    }
    return components < 4;
}

}  // namespace services
