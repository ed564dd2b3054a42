#include <algorithm>
#include <filesystem>

#include "services/MountTable.h"
#include "services/VEK_FilesUtils.h"
#include "services/VolumeIdentity.h"
#include "services/ZRUtils.h"

namespace services {

namespace {

// "/" and the visible mount points directly inside a volumes folder, in mounting order, each
// once.
std::vector<std::string> mountedVolumePaths() {
    std::vector<std::string> paths{"/"};
    for (const MountEntry& m : *MountTable::shared()) {
        const std::string& t = m.target;
        if (t == "/" || !VolumeIdentity::hasVolumeShape(t) || t[t.rfind('/') + 1] == '.') {
            continue;
        }
        if (std::find(paths.begin(), paths.end(), t) == paths.end()) {
            paths.push_back(t);
        }
    }
    return paths;
}

bool isNeverOffered(const std::string& path) {
    return path.find("/Users/") != std::string::npos || path == "/Network" || path == "/home" ||
           path == "/net";
}

}  // namespace

std::vector<std::string> ZRUtils::mountedDiskWithRemoteVolumes(bool withRemote) {
    std::vector<std::string> paths = mountedVolumePaths();
    std::erase_if(paths, [withRemote](const std::string& p) {
        return isNeverOffered(p) || (!withRemote && VEK_FilesUtils::isVolumeServer(p));
    });
    return paths;
}

std::vector<std::string> ZRUtils::mountedDiskWithRemoteVolumesAndTimeMachine(bool withRemote,
                                                                             bool withTimeMachine) {
    std::vector<std::string> paths = mountedDiskWithRemoteVolumes(withRemote);
    if (withTimeMachine) {
        return paths;
    }
    std::erase_if(paths, [](const std::string& p) {
        std::error_code ec;
        return p != "/" &&
               std::filesystem::exists(std::filesystem::path(p) / "Backups.backupdb", ec);
    });
    return paths;
}

std::vector<std::string> ZRUtils::mountedRemoteVolumes() {
    std::vector<std::string> paths = mountedVolumePaths();
    std::erase_if(paths, [](const std::string& p) {
        return p == "/Network" || p == "/home" || p == "/net" || !VEK_FilesUtils::isVolumeServer(p);
    });
    return paths;
}

bool ZRUtils::testPresenceOfVolume(const std::optional<std::string>& path) {
    if (!path || path->empty()) {
        return false;
    }
    // A different device alone is not enough: when a volumes folder is a file system of its
    // own, a folder left behind there differs from "/" too, and copying onto it would fill
    // the wrong disk. The path must be exactly where a volume is mounted.
    return VolumeIdentity::open(*path).has_value();
}

}  // namespace services
