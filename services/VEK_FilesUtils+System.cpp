/*
 * Answers system-level questions about volumes and acts on them through outside tools. The
 * architecture comes from uname, the ownership setting from the file-system type that statfs
 * reports, and the mounted local volumes from libmount's reading of /proc/self/mountinfo. Blessing
 * checks that the volume holds a kernel and CoreServices and that its last path component matches
 * a mounted local volume, then builds the bless arguments by architecture. The ownership setting
 * compares the current state first and only then runs an osascript Finder request as a chosen
 * user; both actions report success when their tool is not executable.
 */
#include <libmount/libmount.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Console.h"
#include "platform/FileStatus.h"
#include "platform/Task.h"
#include "platform/UserAccount.h"
#include "services/VEK_AppUtils.h"
#include "services/VEK_FilesUtils.h"
#include "services/VolumeIdentity.h"

namespace services {

namespace {

using platform::Console;

constexpr const char* kBless = "/usr/sbin/bless";
constexpr const char* kOsascript = "/usr/bin/osascript";
constexpr const char* kCoreServices = "/System/Library/CoreServices";
constexpr const char* kBootInfo = "/usr/standalone/ppc/bootx.bootinfo";

// Trailing slashes are dropped first, so "/Volumes/Disk/" gives "Disk", "/" and "///" both give
// "/", and a name without any slash comes back whole.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path == "/") {
        return path;
    }
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lets unique_ptr release the libmount table through mnt_unref_table, which drops its reference
// count, instead of through delete.
struct MountTableFree {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};

// Mount points of local file systems (memory file systems included), in mount order.
std::vector<std::string> mountedLocalVolumePaths() {
    std::vector<std::string> paths;
    std::unique_ptr<libmnt_table, MountTableFree> table(
        mnt_new_table_from_file("/proc/self/mountinfo"));
    if (!table) {
        return paths;
    }
    libmnt_iter* iterator = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    // mnt_table_next_fs returns 0 for each entry and non-zero at the end or on error, so a failed
    // read just ends the list early.
    while (mnt_table_next_fs(table.get(), iterator, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        // Entries that libmount classes as network file systems are skipped, so a remote share
        // never matches a volume to bless.
        if (target != nullptr && mnt_fs_is_netfs(fs) == 0) {
            paths.emplace_back(target);
        }
    }
    mnt_free_iter(iterator);
    return paths;
}

}  // namespace

// A system needs CoreServices plus either a mach_kernel at the volume's root or
// SystemVersion.plist inside CoreServices.
bool VEK_FilesUtils::volumeContainsASystem(const std::string& volumePath) {
    return fileExistsAtPath(volumePath + kCoreServices) &&
           (fileExistsAtPath(volumePath + "/mach_kernel") ||
            fileExistsAtPath(volumePath + kCoreServices + "/SystemVersion.plist"));
}

std::string VEK_FilesUtils::getMachineArchitecture() {
    utsname name{};
    if (::uname(&name) != 0) {
        return {};
    }
    const std::string machine = name.machine;
    if (machine == "x86_64") {
        return "x86_64";
    }
    // Accepts "i386" through "i686": for "i686" the size is 4, the first letter is 'i', the tail
    // is "86" and '6' lies in range, so "i386" comes back, while "i786" gives "".
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" &&
        machine[1] >= '3' && machine[1] <= '6') {
        return "i386";
    }
    if (machine == "ppc" || machine == "ppc64" || machine == "ppc64le") {
        return "ppc";
    }
    if (machine == "aarch64" || machine == "arm64") {
        return "arm64";
    }
    return {};
}

bool VEK_FilesUtils::blessOSXVolume(const std::string& volumePath,
                                    const std::optional<std::string>& forcedArchitecture) {
    const std::string coreServices = volumePath + kCoreServices;
    if (!fileExistsAtPath(volumePath + "/mach_kernel") || !fileExistsAtPath(coreServices)) {
        return false;
    }
    // Only last components are compared, so "/Volumes/Mac/System" is refused unless some mount
    // point also ends in "System".
    const std::string name = lastComponent(volumePath);
    auto mounted = mountedLocalVolumePaths();
    if (std::none_of(mounted.begin(), mounted.end(),
                     [&](const std::string& p) { return lastComponent(p) == name; })) {
        Console::log("Trying to bless a sub folder... ignore");
        return false;
    }
    // A forced architecture wins even when it is unknown; otherwise a ppc host blesses for "ppc",
    // and every other host, including one of unknown architecture, blesses for "all".
    std::string architecture =
        forcedArchitecture.value_or(getMachineArchitecture() == "ppc" ? "ppc" : "all");

    const int packed = VEK_AppUtils::getOSVersion();
    const bool modernBoot = fileExistsAtPath(std::string(kCoreServices) + "/boot.efi") ||
                            packed == 0 || packed >= 0x1050;
    const std::string bootFile = volumePath + (modernBoot ? std::string(kCoreServices) + "/boot.efi"
                                                          : "/usr/standalone/i386/boot.efi");
    std::vector<std::string> arguments;
    // An unknown forced architecture is refused here, before the tool's presence is checked, so it
    // returns false even when bless is missing.
    if (architecture == "i386" || (architecture == "ppc" && packed >= 0x1050)) {
        arguments = {"--folder", coreServices, "--bootefi", bootFile};
    } else if (architecture == "all") {
        arguments = {"--folder", coreServices, "--bootefi",
                     bootFile,   "--bootinfo", volumePath + kBootInfo};
    } else if (architecture == "ppc") {
        arguments = {"--folder", coreServices, "--bootinfo", volumePath + kBootInfo};
    } else {
        Console::log("blessOSXVolume: unknown arch: --" + architecture + "--");
        return false;
    }
    if (!platform::Task::isExecutable(kBless)) {
        Console::log(std::string("+[VEK_FilesUtils blessOSXVolume:forceArchTo:] ") + kBless +
                     " is not present; " + volumePath + " was not blessed");
        // A missing tool is logged but still reported as success.
        return true;
    }
    platform::Task::run({kBless, arguments});
    return true;
}

bool VEK_FilesUtils::doesVolumeIgnorePermissions(const std::string& volumePath) {
    // The root volume counts as ignoring ownership before statfs is asked; a path that statfs
    // cannot read counts as keeping ownership.
    if (volumePath == "/") {
        return true;
    }
    struct statfs info {};
    if (::statfs(volumePath.c_str(), &info) != 0) {
        return false;
    }
    // File systems that keep no owners: every item shows the mount's owner.
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
        case 0x5346544EUL:  // NTFS
        case 0x9660UL:      // ISO 9660
            return true;
        default:
            return false;
    }
}

bool VEK_FilesUtils::setIgnorePermissions(bool ignore, const std::string& volumePath) {
    // The privileged runner holds root in every user id; a request made for the user runs as
    // the user who started it.
    return setIgnorePermissions(ignore, volumePath, platform::UserAccount::invokingUser());
}

bool VEK_FilesUtils::setIgnorePermissions(bool ignore, const std::string& volumePath, uid_t user) {
    // The disk is named by its mount point's last component: "/run/media/ann/Backup" is the
    // disk "Backup", not "ann". Only a path with a volume's shape has such a component that
    // names what the text says.
    const std::optional<std::string> plain = VolumeIdentity::plainVolumePath(volumePath);
    // Nothing is asked when the path has no volume shape, is the root, or already has the wanted
    // state; each of these cases reports success.
    if (!plain || *plain == "/" || doesVolumeIgnorePermissions(*plain) == ignore) {
        return true;
    }
    const std::string name = lastComponent(*plain);
    if (!platform::Task::isExecutable(kOsascript)) {
        Console::log(std::string("+[VEK_FilesUtils setIgnorePermissions:onVolume:] ") + kOsascript +
                     " is not present; ownership setting of " + volumePath + " left as it is");
        return true;
    }
    // The disk name reaches the script as an argument of its run handler, never as script
    // text, so no name can change what the script does.
    platform::TaskRequest request;
    request.program = kOsascript;
    request.arguments = {"-e",
                         "on run argv",
                         "-e",
                         "tell application \"Finder\"",
                         "-e",
                         std::string("set ignore privileges of disk (item 1 of argv) to ") +
                             (ignore ? "true" : "false"),
                         "-e",
                         "end tell",
                         "-e",
                         "end run",
                         name};
    // An unknown user id leaves USER empty instead of failing the request.
    const std::string userName = platform::UserAccount::nameOf(user).value_or("");
    request.environment =
        std::vector<std::string>{"USER=" + userName, "PATH=/usr/bin:/bin:/opt/bin"};
    // A request for root leaves userId unset, so it runs with the caller's own ids.
    if (user != 0) {
        request.userId = user;
    }
    auto result = platform::Task::run(request);
    // True also when the task could not be started; false only when it started and did not exit
    // normally.
    return !result.started || result.exitedNormally;
}

}  // namespace services
