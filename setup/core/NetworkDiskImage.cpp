/*
 * Prepares a disk image on a network destination and turns the action into a runnable one whose
 * destination is the image's mounted volume. dmgOnNetworkManagement picks the image name, renaming
 * an image found under the previous name. It then mounts an existing image or, once askCreation
 * agrees, creates one through the disk image tool, hides its extension and mounts it. mountAndSave
 * points the action at the mounted volume and saves it through ActionStore. Tool runs go through
 * toolRequest, and the object keeps its own copy of the action, which mountAndSave changes.
 */
#include "setup/core/NetworkDiskImage.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Console.h"
#include "platform/DiskImageTool.h"
#include "platform/ExtendedAttributes.h"
#include "platform/SystemVersion.h"
#include "platform/UserAccount.h"
#include "services/MountTable.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"
#include "setup/core/ActionSummaryText.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

// FinderInfo attribute layout: 32 bytes, with the two-byte Finder flags at offset 8, high byte
// first.
constexpr std::size_t kFinderInfoLength = 32;
constexpr std::size_t kFinderFlagsOffset = 8;
constexpr std::uint16_t kExtensionHidden = 0x0010;
constexpr const char* kLoopDevicePrefix = "/dev/loop";

// Turns the name into a single path component: "Mac HD/2" becomes "Mac HD:2".
std::string oneComponent(std::string name) {
    for (char& c : name) {
        if (c == '/') {
            c = ':';
        }
    }
    return name;
}

bool itemExists(const fs::path& path) {
    std::error_code ignored;
    // symlink_status doesn't follow links, so a dangling link counts as present; any failure other
    // than not-found makes the answer false.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found && !ignored;
}

std::string withoutBundleExtension(const std::string& name) {
    const std::string extension = NetworkDiskImage::kBundleExtension;
    // Only a strict suffix is removed; a name equal to the extension is returned whole.
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        return name.substr(0, name.size() - extension.size());
    }
    return name;
}

// The file a loop device ("/dev/loop3") reads, as the kernel recorded it; nothing for any
// other device or an unbound one.
std::optional<std::string> loopBackingFile(const std::string& device) {
    if (device.rfind(kLoopDevicePrefix, 0) != 0) {
        return std::nullopt;
    }
    // Strips "/dev/" to get the block name the kernel uses under /sys/block, for example "loop3".
    const std::string name = device.substr(std::string_view("/dev/").size());
    // A device below a subfolder, such as "/dev/loop/0", has no single name under /sys/block.
    if (name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::ifstream backing("/sys/block/" + name + "/loop/backing_file");
    std::string file;
    if (!std::getline(backing, file) || file.empty()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace

NetworkDiskImage::Settings::Settings() : toolPath(platform::DiskImageTool::path()) {}

NetworkDiskImage::NetworkDiskImage(model::OstrelAction action, Settings settings)
    : _action(std::move(action)), _settings(std::move(settings)), _names(namesFor(_action)) {}

NetworkDiskImage::Names NetworkDiskImage::namesFor(const std::string& sourceName,
                                                   const std::string& computerName) {
    // All three names use the same cleaned source name; the computer name goes only into the two
    // image names.
    const std::string n = oneComponent(sourceName);
    const std::string c = oneComponent(computerName);
    return {LocalizedFormat::format(kImageNameFormat, {n, c}),
            LocalizedFormat::format(kPreviousImageNameFormat, {n, c}),
            LocalizedFormat::format(kVolumeNameFormat, {n})};
}

NetworkDiskImage::Names NetworkDiskImage::namesFor(const model::OstrelAction& action) {
    const std::string display =
        services::VEK_StringUtils::localizedPath(action.sourceVolumePath()).value_or("");
    const std::vector<std::string> components =
        services::VEK_StringUtils::nonEmptyComponents(display);
    // The first non-empty component of the display path stands for the source; when there is none,
    // as for an empty path, the display text is used as it is. An unknown computer name becomes
    // empty.
    return namesFor(components.empty() ? display : components.front(),
                    services::ZRUtils::computerName().value_or(""));
}

std::uint64_t NetworkDiskImage::imageMegabytesFor(std::uint64_t volumeBytes) {
    // Whole binary megabytes, rounded down. The spare is subtracted only when the total is
    // strictly larger, so a small volume keeps its full size and 0 stays 0.
    const std::uint64_t megabytes = volumeBytes / 1024 / 1024;
    return megabytes > kSpareMegabytes ? megabytes - kSpareMegabytes : megabytes;
}

std::vector<std::string> NetworkDiskImage::createArguments(const Request& request) {
    return {"create",
            "-quiet",
            "-ov",
            "-uid",
            "0",
            "-gid",
            "80",
            "-type",
            request.sparseKind,
            "-megabytes",
            std::to_string(request.megabytes),
            "-volname",
            request.volumeName,
            "-fs",
            "HFS+",
            request.filePath};
}

std::vector<std::string> NetworkDiskImage::attachArguments(const std::string& imagePath) {
    return {"attach", "-quiet", "-noverify", "-owners", "on", imagePath};
}

platform::TaskRequest NetworkDiskImage::toolRequest(std::vector<std::string> arguments) const {
    platform::TaskRequest request(_settings.toolPath, std::move(arguments));
    // When not running as root, the request is returned with no user or environment set.
    if (::geteuid() != 0) {
        return request;
    }
    // Root acts for the user the wizard is run for: the image is that user's, and a share
    // that squashes root serves it only to that user.
    const uid_t user = platform::UserAccount::invokingUser();
    const std::string name = platform::UserAccount::nameOf(user).value_or(std::to_string(user));
    // When the invoking user is root itself, no user change is asked for; a user without a name
    // appears by number in USER.
    if (user != 0) {
        request.userId = user;
    }
    // Only these two entries are given as the environment.
    request.environment = std::vector<std::string>{"USER=" + name, kToolSearchPath};
    return request;
}

std::string NetworkDiskImage::networkVolume() const {
    return _action.destinationVolumePath().value_or("");
}

std::string NetworkDiskImage::imageNameToUse() const {
    const fs::path volume = networkVolume();
    // The current name is used if that image is there or if the previous one is not; only when
    // just the previous image exists is it renamed to the current name.
    if (itemExists(volume / _names.image) || !itemExists(volume / _names.previousImage)) {
        return _names.image;
    }
    std::error_code error;
    fs::rename(volume / _names.previousImage, volume / _names.image, error);
    if (error) {
        platform::Console::log("Impossible to rename Ostrel 3 disk image.");
        // After a failed rename, the image under the previous name is used as it stands.
        return _names.previousImage;
    }
    return _names.image;
}

bool NetworkDiskImage::createDMGOnremoteVolume(const Request& request) const {
    const fs::path bundle = request.filePath + kBundleExtension;
    const platform::TaskResult run = platform::Task::run(toolRequest(createArguments(request)));
    if (run.started) {
        std::this_thread::sleep_for(_settings.pauseAfterTool);
        // After the first pause, the bundle is looked for up to kCreationChecks times, with a
        // pause between looks but none before the first; a tool that didn't start skips all
        // waiting.
        for (int look = 0; look < kCreationChecks && !itemExists(bundle); ++look) {
            if (look > 0) {
                std::this_thread::sleep_for(_settings.creationCheckInterval);
            }
        }
    }
    // This final look decides the result, whether or not the tool started.
    if (!itemExists(bundle)) {
        platform::Console::log("No file at path: " + bundle.string());
        return false;
    }
    return true;
}

std::optional<std::string> NetworkDiskImage::mountDMGFile(const std::string& imagePath) const {
    const auto version = platform::SystemVersion::running();
    // Versions compare as one number: 10.13.6 gives 101306. An unknown version refuses to mount.
    if (!version ||
        version->major * 10000 + version->minor * 100 + version->bugFix < kMinimumMountVersion) {
        return std::nullopt;
    }
    const platform::TaskResult run = platform::Task::run(toolRequest(attachArguments(imagePath)));
    if (!run.started) {
        return std::nullopt;
    }
    std::this_thread::sleep_for(_settings.pauseAfterTool);

    // The volume counts only when the loop device under it reads a file of this image folder.
    std::error_code error;
    // The canonical form lets the image path be compared by prefix with the path the kernel
    // records for the loop device.
    const fs::path image = fs::weakly_canonical(imagePath, error);
    if (error) {
        return std::nullopt;
    }
    // The trailing "/" keeps "/net/a.img2/x" from matching "/net/a.img".
    const std::string inside = image.string() + "/";
    const fs::path volumes = _settings.volumesFolder;
    for (const services::MountEntry& entry : services::MountTable::current()) {
        // Only mount points directly inside the volumes folder are considered.
        if (fs::path(entry.target).parent_path() != volumes) {
            continue;
        }
        const auto backing = loopBackingFile(entry.source);
        if (backing && backing->rfind(inside, 0) == 0) {
            return entry.target;
        }
    }
    return std::nullopt;
}

bool NetworkDiskImage::setExtensionHidden(const std::string& path) {
    // The buffer is zero-filled first, so when the attribute can't be read, the written info holds
    // only this flag.
    std::array<std::uint8_t, kFinderInfoLength> info{};
    platform::ExtendedAttributes::get(path, services::ZRUtils::kFinderInfoName, info.data(),
                                      info.size());
    const auto flags = static_cast<std::uint16_t>(
        (info[kFinderFlagsOffset] << 8 | info[kFinderFlagsOffset + 1]) | kExtensionHidden);
    info[kFinderFlagsOffset] = static_cast<std::uint8_t>(flags >> 8);
    info[kFinderFlagsOffset + 1] = static_cast<std::uint8_t>(flags & 0xff);
    return platform::ExtendedAttributes::set(path, services::ZRUtils::kFinderInfoName, info.data(),
                                             info.size()) == 0;
}

bool NetworkDiskImage::isExtensionHidden(const std::string& path) {
    std::array<std::uint8_t, kFinderInfoLength> info{};
    // Anything but a full 32-byte attribute, a missing one included, reads as not hidden.
    if (platform::ExtendedAttributes::get(path, services::ZRUtils::kFinderInfoName, info.data(),
                                          info.size()) != static_cast<ssize_t>(info.size())) {
        return false;
    }
    return (info[kFinderFlagsOffset + 1] & kExtensionHidden) != 0;
}

NetworkDiskImage::Result NetworkDiskImage::failed(const char* messageKey, std::string argument) {
    Result result;
    result.outcome = Outcome::ImageFailed;
    result.failure.messageKey = messageKey;
    result.failure.argument = std::move(argument);
    return result;
}

NetworkDiskImage::Result NetworkDiskImage::dmgOnNetworkManagement(const AskCreation& askCreation) {
    if (networkVolume().empty()) {
        return failed(kFailedMessageKey, kFailedCode);
    }
    const std::string name = imageNameToUse();
    if (itemExists(fs::path(networkVolume()) / name)) {
        return mountAndSave(name);
    }
    // With no callback, or when the callback declines, a default Result comes back: nothing is
    // created and nothing is saved.
    if (!askCreation || !askCreation()) {
        return {};
    }
    return dmgOnNetworkManagementCreateAfterAsk();
}

NetworkDiskImage::Result NetworkDiskImage::dmgOnNetworkManagementCreateAfterAsk() {
    const fs::path volume = networkVolume();
    // Fails the same way as dmgOnNetworkManagement when there is no destination.
    if (volume.empty()) {
        return failed(kFailedMessageKey, kFailedCode);
    }
    const std::string name = imageNameToUse();
    std::error_code error;
    const fs::space_info space = fs::space(volume, error);
    Request request;
    // The bundle extension is stripped from the path given to the tool; createDMGOnremoteVolume
    // then looks for that path with the extension added back.
    request.filePath = (volume / withoutBundleExtension(name)).string();
    request.volumeName = _names.volumeName;
    // When the capacity can't be read, 0 megabytes are asked for.
    request.megabytes = error ? 0 : imageMegabytesFor(space.capacity);
    // The tool makes nothing when it fails; the alert says so, and nothing is run: a
    // destination that is not there would only fail in the runner.
    if (!createDMGOnremoteVolume(request)) {
        return failed(kFailedMessageKey, kFailedCode);
    }
    setExtensionHidden((volume / name).string());
    return mountAndSave(name);
}

NetworkDiskImage::Result NetworkDiskImage::mountAndSave(const std::string& imageName) {
    const std::string image = (fs::path(networkVolume()) / imageName).string();
    const std::optional<std::string> mounted = mountDMGFile(image);
    if (!mounted) {
        return failed(kNotMountedMessageKey, image);
    }
    // Titled after the network volume, before the destination becomes the image's volume.
    const std::string title = ActionSummaryText::runTitle(_action, _settings.localize);
    _action.setDestinationVolumePath(*mounted);
    // Uses the home folder given in the settings when there is one, else the store's default.
    const ActionStore store = _settings.home ? ActionStore(*_settings.home) : ActionStore();
    const ActionStore::SaveResult saved = store.saveForRun(_action, title);
    Result result;
    if (!saved.saved()) {
        // Nothing will run on the volume: it is not left attached.
        platform::Task::run(toolRequest({"detach", "-quiet", *mounted}));
        result.outcome = Outcome::SaveFailed;
        result.saveError = saved.error;
        return result;
    }
    // On success the caller gets the saved file and the action, now aimed at the mounted image
    // volume.
    result.outcome = Outcome::Launch;
    result.actionFile = saved.file;
    result.action = _action;
    return result;
}

}  // namespace setup
