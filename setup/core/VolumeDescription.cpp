/*
 * Fills one VolumeDescription for a mount path by asking the service helpers for each fact in turn
 * and statvfs for the size. Nothing is cached, so each call queries the system afresh. The name
 * depends on whether the path is "/", and the Boot Camp flag is derived from that name.
 */
#include "setup/core/VolumeDescription.h"

#include <sys/statvfs.h>

#include "services/VEK_FilesUtils.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"

namespace setup {

namespace {

// f_blocks counts units of f_frsize, so their product is the size in bytes: 1,000,000 blocks of
// 4096 give 4,096,000,000. A failed query returns 0, which the mini-system page treats as too
// small.
std::uint64_t totalBytesOf(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

std::string lastComponent(const std::string& path) {
    std::vector<std::string> parts = services::VEK_StringUtils::nonEmptyComponents(path);
    // If splitting yields no component, the whole path is used as the name.
    return parts.empty() ? path : parts.back();
}

}  // namespace

VolumeDescription VolumeDescription::read(const std::string& path) {
    using services::VEK_FilesUtils;
    VolumeDescription d;
    d.path = path;
    d.isBoot = path == "/";
    // The localised display name is used only for "/", and the raw path is used when there is
    // none.
    d.name = d.isBoot ? services::VEK_StringUtils::localizedPath(path).value_or(path)
                      : lastComponent(path);
    // This is an exact, case-sensitive comparison with the derived name.
    d.isBootCamp = d.name == "BOOTCAMP";
    d.server = VEK_FilesUtils::isVolumeServer(path);
    // A server volume has no disk of its own to examine.
    d.bootable = !d.server && services::ZRUtils::checkBootableDestinationVolume(path);
    d.timeMachine = VEK_FilesUtils::isTimeMachineDisk(path);
    d.hfs = VEK_FilesUtils::isVolumeHFS(path);
    d.validName = VEK_FilesUtils::isVolumeNameValid(path);
    d.containsSystem = VEK_FilesUtils::volumeContainsASystem(path);
    d.totalBytes = totalBytesOf(path);
    return d;
}

}  // namespace setup
