#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/OstrelAction.h"
#include "platform/Task.h"
#include "setup/core/ActionStore.h"
#include "setup/core/LocalizedFormat.h"

namespace setup {

// A clone onto a network volume goes into a sparse disk image kept on that volume: the summary
// page finds the image (or, when the user agrees, creates it), attaches it, and runs the clone
// with the image's volume as the destination. This is the procedure without a widget
// (dmgOnNetworkManagement, askDMGCreationNetworkMainTHread, dmgOnNetworkManagementCreateAfterAsk,
// createDMGOnremoteVolume, mountDMGFile); the page shows its progress sheet, answers the
// question and shows the outcome.
//
// Images are made and attached by the disk-image tool, started with fixed argument vectors
// through platform::Task, as the user who runs the wizard: when the wizard runs as root it
// acts for the invoking user, whose rights the image and the share are used with.
//
// The image's volume is taken for the destination only when the volume mounted where the
// tool puts it really is that image's: a clone deletes what its destination holds, so a
// volume that merely has the expected name is never cloned onto.
//
// Runs on a background thread; nothing here touches the GUI.
class NetworkDiskImage {
  public:
    // Names on the network volume, filled with the source's display name and the computer's.
    static constexpr const char* kImageNameFormat = "%@_%@_osl4.sparsebundle";
    static constexpr const char* kPreviousImageNameFormat = "%@_%@_osl3.sparsebundle";
    static constexpr const char* kVolumeNameFormat = "Backup of %@";
    static constexpr const char* kBundleExtension = ".sparsebundle";
    static constexpr const char* kSparseKind = "SPARSEBUNDLE";
    static constexpr const char* kVolumesFolder = "/Volumes";

    // The question asked when the image is missing.
    static constexpr const char* kNotFoundTitleKey = "Disk Image not found Title";
    static constexpr const char* kNotFoundMessageKey = "Disk Image not found Message";
    static constexpr const char* kCancelButtonKey = "DiskImage Cancel Button";
    static constexpr const char* kCreateButtonKey = "DiskImage Create Button";
    // The alert of a failed image: the message format is filled with `kFailedCode` when the
    // image was not made, with the image's path when its volume could not be mounted.
    static constexpr const char* kFailedTitleKey = "402_0001 Disk image failed Title";
    static constexpr const char* kFailedMessageKey = "402_0002 Disk image failed message";
    static constexpr const char* kFailedButtonKey = "402_0003 Disk image failtes button OK";
    static constexpr const char* kNotMountedMessageKey = "402_0004 Disk image not mounted message";
    static constexpr const char* kFailedCode = "-33104";

    // The environment of the tool when root starts it for a user.
    static constexpr const char* kToolSearchPath = "PATH=/usr/bin:/bin:/opt/bin";
    // Below this system level nothing is mounted.
    static constexpr int kMinimumMountVersion = 100505;
    // The image leaves this much of the network volume free (megabytes).
    static constexpr std::uint64_t kSpareMegabytes = 2048;
    static constexpr int kCreationChecks = 3;

    struct Names {
        std::string image;          // "<n>_<c>_osl4.sparsebundle"
        std::string previousImage;  // "<n>_<c>_osl3.sparsebundle"
        std::string volumeName;     // "Backup of <n>"
        bool operator==(const Names&) const = default;
    };

    // The disk-image request (createDMGOnremoteVolume's dictionary).
    struct Request {
        std::string filePath;  // the image's path without its extension
        std::string volumeName;
        std::uint64_t megabytes = 0;
        std::string sparseKind = kSparseKind;
        bool operator==(const Request&) const = default;
    };

    struct Settings {
        // The disk-image tool; platform::DiskImageTool::path() unless a test gives another.
        std::string toolPath;
        // The home folder of the action store; the wizard user's own when empty.
        std::optional<std::string> home;
        Localizer localize = LocalizedFormat::identity();
        // Where the tool mounts image volumes.
        std::string volumesFolder = kVolumesFolder;
        // The pause after the tool has ended and the wait between looks for a new image.
        std::chrono::milliseconds pauseAfterTool{500};
        std::chrono::milliseconds creationCheckInterval{1000};
        Settings();
    };

    enum class Outcome {
        Launch,       // the image's volume is the destination; run `actionFile`
        Declined,     // the user did not want the image made: nothing was done
        ImageFailed,  // the image could not be made or mounted: show `failure`
        SaveFailed,   // the action could not be saved: `saveError` says why
    };
    struct Failure {
        const char* titleKey = kFailedTitleKey;
        const char* messageKey = kFailedMessageKey;
        std::string argument;  // fills the message's format
        const char* buttonKey = kFailedButtonKey;
    };
    struct Result {
        Outcome outcome = Outcome::Declined;
        std::optional<std::filesystem::path> actionFile;
        Failure failure;
        ActionStore::SaveError saveError = ActionStore::SaveError::None;
        // The action as it was run (its destination the image's volume) when saved.
        std::optional<model::OstrelAction> action;
    };

    // Answers whether the missing image is to be made; the page asks the user on the main
    // thread while the calling thread waits.
    using AskCreation = std::function<bool()>;

    // The action to run (a copy: the page lets go of its own), its destination the network
    // volume.
    NetworkDiskImage(model::OstrelAction action, Settings settings = {});

    // Names for a source display name and a computer name. A "/" in either (a volume label
    // or a computer name may hold one) becomes ":", as the platform shows it, so that each
    // name stays one item in the network volume and in the volumes folder.
    static Names namesFor(const std::string& sourceName, const std::string& computerName);
    // The names for the action: the first component of the source path's display form and
    // the computer name (ZRUtils::computerName, "" when unknown).
    static Names namesFor(const model::OstrelAction& action);
    // The image's size for a network volume of that many bytes in all: whole megabytes, less
    // 2048 when that leaves more than nothing (1,000 MB → 1,000; 500,000 MB → 497,952).
    static std::uint64_t imageMegabytesFor(std::uint64_t volumeBytes);
    // The tool's argument lists.
    static std::vector<std::string> createArguments(const Request& request);
    static std::vector<std::string> attachArguments(const std::string& imagePath);

    // The whole procedure (dmgOnNetworkManagement): the image's name (a previous version's
    // image is renamed to the current name), then a found image is attached, or a missing one
    // is asked for and, when wanted, made (dmgOnNetworkManagementCreateAfterAsk); last the
    // action is saved, status 0 in "Temporary Actions", titled after the source and the
    // network volume, its destination the image's volume.
    Result dmgOnNetworkManagement(const AskCreation& askCreation);
    // The part after the user has agreed to make the image.
    Result dmgOnNetworkManagementCreateAfterAsk();

    // The name to use on the network volume: the current one, unless only a previous
    // version's image is there and can't be renamed to it (logged), then the previous one.
    std::string imageNameToUse() const;

    // Makes the image (createDMGOnremoteVolume) and waits up to three looks for its folder.
    // False when no image folder is there afterwards (logged "No file at path: ...").
    bool createDMGOnremoteVolume(const Request& request) const;
    // Attaches the image (mountDMGFile) and answers the mount point of its volume, checked to
    // be that image's; nothing when it isn't mounted there (or the system level is too low).
    std::optional<std::string> mountDMGFile(const std::string& imagePath) const;

    // Marks the item's name extension hidden: the extension-hidden bit (0x0010) of the
    // Finder flags in its Finder information, other bytes kept. False when it can't be
    // written (a share without extended attributes); nothing depends on it.
    static bool setExtensionHidden(const std::string& path);
    static bool isExtensionHidden(const std::string& path);

    // The tool's request as the wizard starts it: as root acting for another user, run as
    // that user with an environment of exactly USER and PATH.
    platform::TaskRequest toolRequest(std::vector<std::string> arguments) const;

    const model::OstrelAction& action() const { return _action; }
    const Names& names() const { return _names; }

  private:
    // The destination (network) volume; "" when the action has none.
    std::string networkVolume() const;
    Result mountAndSave(const std::string& imageName);
    static Result failed(const char* messageKey, std::string argument);

    model::OstrelAction _action;
    Settings _settings;
    Names _names;
};

}  // namespace setup
