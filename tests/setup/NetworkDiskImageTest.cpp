/*
 * Tests the procedure that prepares a sparse-bundle disk image on a network share as the
 * destination of a clone. The name and size helpers are checked with fixed inputs. One fixture
 * uses a recording task runner to check, without making anything, which tool command lines are
 * issued and which outcome is reported when the user declines, the image is not made, or an older
 * image is present. A second fixture builds private tmpfs volumes, lays the real tool over its
 * installed path and runs the whole sequence: make and attach the image, save a temporary action,
 * run the built runner, then find the image again.
 */
#include "setup/core/NetworkDiskImage.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "model/ActionFile.h"
#include "platform/DiskImageTool.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Task.h"
#include "services/MountTable.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"
#include "setup/core/ActionStore.h"
#include "setup/core/CloneSettings.h"
#include "setup/core/VolumeMenus.h"
#include "support/EveryKindOfItem.h"
#include "support/LoopDevices.h"
#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"
#include "support/TreeComparison.h"

namespace fs = std::filesystem;
using setup::NetworkDiskImage;

namespace {

using testsupport::loopsBackedFrom;
using testsupport::noLoopsBackedFrom;

// Titles name both volumes, so that a test sees which volume the title was made from.
setup::Localizer titles() {
    // The title format key gets two placeholders, filled in turn by the source and share names, as
    // the later "Src to Share" title shows; any other key comes back as itself, so failure keys
    // can be compared literally.
    return [](std::string_view key) {
        return key == setup::ActionStore::kTitleFormatKey ? std::string("%@ to %@")
                                                          : std::string(key);
    };
}

// The share serves as both destination volume and remote path, with an empty filter list, so the
// procedure has a network destination to turn into an image.
model::OstrelAction networkClone(const std::string& source, const std::string& share) {
    model::OstrelAction action;
    action.setType(model::OstrelAction::kTypeClone);
    action.setSourceVolumePath(source);
    action.setDestinationVolumePath(share);
    action.setDestinationRemotePath(share);
    action.setIsRemoteCopy(true);
    action.setCopyUsers(true);
    action.setCopyAllLanguages(true);
    action.setFilters(std::vector<model::OSLFilter>{});
    return action;
}

// Millisecond pauses keep the recorded-procedure tests from waiting after the tool and between
// creation checks.
NetworkDiskImage::Settings quickSettings(const std::string& home, const std::string& tool) {
    NetworkDiskImage::Settings settings;
    settings.toolPath = tool;
    settings.home = home;
    settings.localize = titles();
    settings.pauseAfterTool = std::chrono::milliseconds(1);
    settings.creationCheckInterval = std::chrono::milliseconds(1);
    return settings;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // Errors are ignored, so a missing folder lists as empty instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted, so that results compare equal whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NetworkDiskImageNames, NamesKeepOneComponentAndTheSizeLeavesTwoGigabytes) {
    const NetworkDiskImage::Names names = NetworkDiskImage::namesFor("Macintosh HD", "Ann's Mac");
    // The image name joins label and computer name with underscores and the current suffix _osl4;
    // the previous image differs only in _osl3.
    EXPECT_EQ(names.image, "Macintosh HD_Ann's Mac_osl4.sparsebundle");
    EXPECT_EQ(names.previousImage, "Macintosh HD_Ann's Mac_osl3.sparsebundle");
    EXPECT_EQ(names.volumeName, "Backup of Macintosh HD");
    // A label or a computer name holding "/" must not lead elsewhere on the share, nor out of
    // the volumes folder.
    const NetworkDiskImage::Names slashed = NetworkDiskImage::namesFor("../Data/x", "a/b");
    // Each slash becomes a colon, so the name stays a single path component and ".." is no longer
    // a parent reference.
    EXPECT_EQ(slashed.image, "..:Data:x_a:b_osl4.sparsebundle");
    EXPECT_EQ(slashed.volumeName, "Backup of ..:Data:x");
    // The names come from the source's display name, not from its path.
    testsupport::ScratchFolder folder;
    model::OstrelAction action = networkClone("/", folder.path());
    EXPECT_EQ(NetworkDiskImage::namesFor(action).volumeName,
              "Backup of " + services::VEK_StringUtils::startupVolumeDisplayName());

    // Capacities are in bytes and results in whole megabytes: above 2048 MB, 2048 are subtracted
    // (500000 − 2048 = 497952, 2049 − 2048 = 1); at 2048 or below the full size is kept; a partial
    // megabyte is dropped.
    constexpr std::uint64_t kMB = 1024 * 1024;
    EXPECT_EQ(NetworkDiskImage::imageMegabytesFor(1000 * kMB), 1000u);
    EXPECT_EQ(NetworkDiskImage::imageMegabytesFor(500000 * kMB), 497952u);
    EXPECT_EQ(NetworkDiskImage::imageMegabytesFor(2048 * kMB), 2048u);
    EXPECT_EQ(NetworkDiskImage::imageMegabytesFor(2049 * kMB), 1u);
    EXPECT_EQ(NetworkDiskImage::imageMegabytesFor(1000 * kMB + kMB - 1), 1000u);
}

TEST(NetworkDiskImageNames, TheHiddenExtensionIsOneFinderFlagAndKeepsTheOthers) {
    testsupport::ScratchFolder folder;
    const std::string bundle = folder.path() + "/x.sparsebundle";
    fs::create_directory(bundle);
    // A 32-byte Finder info value with a nonzero first byte and a flag already set in byte 8, so
    // the test can see that setting one more flag keeps them.
    std::array<std::uint8_t, 32> info{};
    info[0] = 'a';
    info[8] = 0x40;  // invisible
    // On filesystems without user extended attributes this fails, and the test is skipped.
    if (platform::ExtendedAttributes::set(bundle, services::ZRUtils::kFinderInfoName, info.data(),
                                          info.size()) != 0) {
        GTEST_SKIP() << "no user attributes on " << folder.path();
    }
    EXPECT_FALSE(NetworkDiskImage::isExtensionHidden(bundle));
    ASSERT_TRUE(NetworkDiskImage::setExtensionHidden(bundle));
    EXPECT_TRUE(NetworkDiskImage::isExtensionHidden(bundle));
    std::array<std::uint8_t, 32> after{};
    ASSERT_EQ(platform::ExtendedAttributes::get(bundle, services::ZRUtils::kFinderInfoName,
                                                after.data(), after.size()),
              32);
    // Bytes 0 and 8 are untouched, and the hidden-extension flag shows up as 0x10 in byte 9.
    EXPECT_EQ(after[0], 'a');
    EXPECT_EQ(after[8], 0x40);
    EXPECT_EQ(after[9], 0x10);
}

// The procedure with a tool that records its command lines and makes nothing.
class NetworkDiskImageProcedure : public testing::Test {
  protected:
    // Share and home are plain folders here; nothing is mounted, since the tool is never really
    // run.
    void SetUp() override {
        _share = _scratch.path() + "/share";
        _home = _scratch.path() + "/home";
        fs::create_directories(_share);
        fs::create_directories(_home);
    }

    NetworkDiskImage procedure() const {
        // Builds a fresh procedure on each call, so that several procedures in one test each start
        // from the share's current state.
        return NetworkDiskImage(networkClone("/", _share), quickSettings(_home, kTool));
    }
    std::vector<std::string> savedActions() const {
        setup::ActionStore store(_home);
        // Runs are saved in the temporary folder under home; an empty list means no action file
        // was written.
        return filesIn(store.folderPath(setup::ActionStore::Folder::Temporary));
    }

    static constexpr const char* kTool = "/opt/ostrel-test/hdiutil";
    testsupport::ScratchFolder _scratch;
    std::string _share;
    std::string _home;
    // Must stay declared before _scoped, which is built from it, since members are initialized in
    // declaration order.
    std::shared_ptr<platform::RecordingTaskRunner> _tool =
        std::make_shared<platform::RecordingTaskRunner>();
    platform::ScopedTaskRunner _scoped{_tool};
};

TEST_F(NetworkDiskImageProcedure, ADeclinedImageIsNeitherMadeNorRun) {
    int questions = 0;
    NetworkDiskImage image = procedure();
    // The callback is the question put to the user when no image exists; returning false declines.
    const NetworkDiskImage::Result result = image.dmgOnNetworkManagement([&] {
        ++questions;
        return false;
    });
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(result.outcome, NetworkDiskImage::Outcome::Declined);
    // Declining happens before any tool call, so nothing is recorded, created on the share or
    // saved.
    EXPECT_TRUE(_tool->requests().empty());
    EXPECT_TRUE(filesIn(_share).empty());
    EXPECT_TRUE(savedActions().empty());
}

TEST_F(NetworkDiskImageProcedure, AnImageTheToolDoesNotMakeIsReportedAndNothingIsRun) {
    NetworkDiskImage image = procedure();
    // The recording runner makes no bundle, so the image is missing after create and the procedure
    // must report failure.
    const NetworkDiskImage::Result result = image.dmgOnNetworkManagement([] { return true; });

    const std::uint64_t megabytes = NetworkDiskImage::imageMegabytesFor(fs::space(_share).capacity);
    // The create command gets the image path without its 13-character ".sparsebundle" suffix.
    const std::string path =
        _share + "/" + image.names().image.substr(0, image.names().image.size() - 13);
    const std::vector<platform::TaskRequest> requests = _tool->requests();
    // Only create is issued; attach never follows a create that made nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, kTool);
    EXPECT_EQ(
        requests[0].arguments,
        (std::vector<std::string>{"create", "-quiet", "-ov", "-uid", "0", "-gid", "80", "-type",
                                  "SPARSEBUNDLE", "-megabytes", std::to_string(megabytes),
                                  "-volname", image.names().volumeName, "-fs", "HFS+", path}));
    EXPECT_EQ(result.outcome, NetworkDiskImage::Outcome::ImageFailed);
    EXPECT_STREQ(result.failure.titleKey, "402_0001 Disk image failed Title");
    EXPECT_STREQ(result.failure.messageKey, "402_0002 Disk image failed message");
    EXPECT_EQ(result.failure.argument, "-33104");
    EXPECT_STREQ(result.failure.buttonKey, "402_0003 Disk image failtes button OK");
    // No file names a destination that isn't there.
    EXPECT_TRUE(savedActions().empty());
}

TEST_F(NetworkDiskImageProcedure, APreviousVersionsImageIsRenamedAndOnlyTheImagesVolumeIsTaken) {
    const NetworkDiskImage::Names names = procedure().names();
    // Only the previous-version bundle exists, so the procedure should rename it instead of asking
    // to make a new one.
    fs::create_directory(_share + "/" + names.previousImage);
    bool asked = false;
    NetworkDiskImage first = procedure();
    const NetworkDiskImage::Result result = first.dmgOnNetworkManagement([&] {
        asked = true;
        return true;
    });
    // No question is asked when an older image can be reused.
    EXPECT_FALSE(asked);
    // After the rename, only the current name remains on the share.
    EXPECT_EQ(filesIn(_share), std::vector<std::string>{names.image});
    std::vector<platform::TaskRequest> requests = _tool->requests();
    ASSERT_EQ(requests.size(), 1u);
    // attach runs on the renamed bundle, and no create is issued.
    EXPECT_EQ(requests[0].arguments,
              (std::vector<std::string>{"attach", "-quiet", "-noverify", "-owners", "on",
                                        _share + "/" + names.image}));
    // The tool said yes but mounted nothing: a volume merely named like the image's (or none)
    // is never cloned onto.
    EXPECT_EQ(result.outcome, NetworkDiskImage::Outcome::ImageFailed);
    EXPECT_STREQ(result.failure.messageKey, NetworkDiskImage::kNotMountedMessageKey);
    // The failure names the bundle that was attached but gave no volume.
    EXPECT_EQ(result.failure.argument, _share + "/" + names.image);
    EXPECT_TRUE(savedActions().empty());

    // Where both are there, the current image is used and the old one left alone.
    fs::create_directory(_share + "/" + names.previousImage);
    // With both present, imageNameToUse picks the current name and renames nothing.
    EXPECT_EQ(procedure().imageNameToUse(), names.image);
    EXPECT_EQ(filesIn(_share).size(), 2u);
}

// ---- With the real tool and the real runner ---------------------------------------------

// The runner built in this tree; empty without the GUI.
std::string builtRunner() {
#ifdef OSTREL_RUNNER_PATH
    // OSTREL_RUNNER_PATH is defined by the build only when the runner is built.
    return OSTREL_RUNNER_PATH;
#else
    return std::string();
#endif
}

bool isMounted(const std::string& path) {
    const auto table = services::MountTable::current();
    // Only a mount exactly at path counts; a mount below it does not.
    return services::MountTable::entryAtTarget(table, path).has_value();
}

std::uint64_t allocatedBytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    // lstat follows no symlinks, and every entry inside the bundle is counted.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) == 0) {
            // st_blocks counts 512-byte units, so this sums the space actually allocated, which
            // for a sparse bundle can be far below its nominal size.
            bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
        }
    }
    return bytes;
}

// A private /Volumes holding a source and a tmpfs "share" that the services take for a
// server volume, the built tool also at its installed path (the runner detaches through
// that), and a scratch user the runner acts for.
class NetworkDiskImageRun : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // Real mounts, loop devices and an overlay are needed; without them the test is skipped.
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "needs root and a private mount namespace: " << why;
        }
        _tool = OSTREL_HDIUTIL_PATH;
        if (!fs::exists("/dev/loop-control") || !fs::exists("/sbin/mkfs.ext4")) {
            GTEST_SKIP() << "no loop devices or mkfs.ext4 here";
        }
        std::error_code ignored;
        fs::create_directories("/Volumes", ignored);
        // /Volumes itself becomes a fresh tmpfs, so the volumes made below it exist only inside
        // this namespace.
        ASSERT_EQ(::mount("ostrel-volumes", "/Volumes", "tmpfs", 0, "mode=0755"), 0);
        // Each mount is pushed here in order, so TearDown can undo them in reverse.
        _mounts.push_back("/Volumes");
        _source = volume("Src", "size=64m");
        _share = volume("Share", "size=512m");
        // The share is declared a server mount point, so the services treat this tmpfs as a
        // network volume.
        services::MountTable::declareServerMountPoints({_share});
        // The scratch user must be able to reach its home inside the scratch folder.
        fs::permissions(_scratch.path(), fs::perms::all);
        // An empty reply means the user was set up; /etc/passwd is then added to the mounts that
        // TearDown undoes.
        ASSERT_EQ(testsupport::bindScratchUser(_scratch.path(), kUser, &_home), "");
        _mounts.push_back("/etc/passwd");
        installToolWhereTheRunnerLooks();
    }

    void TearDown() override {
        // Cleared first, so the server declaration does not outlive this test's share.
        services::MountTable::declareServerMountPoints({});
        // A nonempty source means SetUp got as far as making volumes, so there are volumes and
        // loop devices to check.
        if (!_source.empty()) {
            for (const std::string& name : testsupport::TreeComparison::namesIn("/Volumes")) {
                ::umount2(("/Volumes/" + name).c_str(), MNT_DETACH);
            }
            // Checked after every volume under /Volumes, including any image the test left
            // attached, has been detached.
            EXPECT_TRUE(noLoopsBackedFrom(_share)) << "a loop device was left over";
        }
        // Reverse order removes the overlay, then the layers, /etc/passwd and /Volumes; MNT_DETACH
        // lets busy mounts go lazily.
        for (auto it = _mounts.rbegin(); it != _mounts.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    std::string volume(const std::string& name, const std::string& options) {
        const std::string path = "/Volumes/" + name;
        fs::create_directory(path);
        // EXPECT rather than ASSERT, because a gtest assertion cannot be used in a function that
        // returns a value; a failed mount still fails the test.
        EXPECT_EQ(
            ::mount("ostrel-test", path.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()), 0);
        return path;
    }

    // The installed path's deepest existing folder gets an overlay whose upper layer is
    // scratch space: the built tool appears there, nothing real is written.
    void installToolWhereTheRunnerLooks() {
        const fs::path installed = platform::DiskImageTool::path();
        fs::path existing = installed.parent_path();
        // Climbs to the deepest ancestor that exists, since an overlay can only be mounted on an
        // existing folder.
        while (!fs::exists(existing)) {
            existing = existing.parent_path();
        }
        ASSERT_NE(existing, "/") << "no folder to lay the tool over";
        const fs::path layers = _scratch.path() + "/layers";
        fs::create_directories(layers);
        // The upper and work layers sit on their own tmpfs, since overlay needs them on one
        // filesystem; anything written through the overlay lands there and disappears at unmount.
        ASSERT_EQ(::mount("ostrel-layers", layers.c_str(), "tmpfs", 0, "mode=0755"), 0);
        _mounts.push_back(layers.string());
        fs::create_directories(layers / "upper");
        fs::create_directories(layers / "work");
        const std::string options = "lowerdir=" + existing.string() +
                                    ",upperdir=" + (layers / "upper").string() +
                                    ",workdir=" + (layers / "work").string();
        if (::mount("ostrel-overlay", existing.c_str(), "overlay", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot lay an overlay over " << existing;
        }
        _mounts.push_back(existing.string());
        // Folders still missing are created through the overlay, so they land in the upper layer.
        fs::create_directories(installed.parent_path());
        fs::copy_file(_tool, installed);
    }

    NetworkDiskImage::Settings settings() const {
        NetworkDiskImage::Settings settings;
        // Default pauses are kept, unlike quickSettings.
        settings.toolPath = _tool;
        settings.home = _home.string();
        settings.localize = titles();
        return settings;
    }

    // The action the wizard makes for the source and the share, the share chosen among the
    // network volumes of the clone settings page.
    model::OstrelAction wizardAction() {
        setup::CloneSettings page;
        // Rebuilding reads the current volumes, including the share declared as a server mount
        // point.
        page.rebuild();
        const auto& menus = page.choice().menus();
        const auto sourceTag = menus.sourceTagOfPath(_source);
        // The share must be offered as a network destination and not as a local one.
        const auto shareTag = menus.destinationTagOfPath(_share, true);
        EXPECT_TRUE(sourceTag && shareTag);
        EXPECT_FALSE(menus.destinationTagOfPath(_share, false));
        // Given "/" for both; the page's choices replace them once both tags are found.
        model::OstrelAction action = networkClone("/", "/");
        if (!sourceTag || !shareTag) {
            return action;
        }
        // Network destinations are tagged from kNetworkTagBase up.
        EXPECT_GE(*shareTag, setup::VolumeMenus::kNetworkTagBase);
        page.choice().selectSource(*sourceTag);
        EXPECT_TRUE(page.chooseDestination(*shareTag, action));
        EXPECT_TRUE(page.applyTo(action));
        action.setUserHomePath(_home.string());
        return action;
    }

    testsupport::ProgramOutcome runRunner(const fs::path& actionFile) {
        // Runs the runner with mode "3", the action file and English, with PKEXEC_UID set to the
        // scratch user's id.
        return testsupport::runProgram(
            {_runner, "3", actionFile.string(), "-AppleLanguages", "(en)"}, 180,
            {"PKEXEC_UID=" + std::to_string(kUser)});
    }

    static constexpr uid_t kUser = 65533;
    testsupport::ScratchFolder _scratch;
    std::vector<std::string> _mounts;
    std::string _tool;
    std::string _runner = builtRunner();
    std::string _source;
    std::string _share;
    fs::path _home;
};

TEST_F(NetworkDiskImageRun, AMadeImageTakesTheCloneIsDetachedAfterEachRunAndFoundAgain) {
    testsupport::makeEveryKindOfItem(_source);
    // Pipes and sockets are not copied, by design.
    fs::remove(_source + "/docs/pipe");
    fs::remove(_source + "/docs/socket");
    const model::OstrelAction action = wizardAction();
    ASSERT_TRUE(action.isRemoteCopy());
    ASSERT_EQ(action.destinationVolumePath(), _share);
    // The image's volume is attached under /Volumes with the name derived from the source's
    // display name.
    const std::string mountPoint = "/Volumes/Backup of Src";
    testsupport::TreeComparisonOptions same;
    // lost+found and the root folder's dates are left out when the source is compared with the
    // image's volume.
    same.ignoredTopLevelNames.insert("lost+found");
    same.compareRootDates = false;

    NetworkDiskImage first(action, settings());
    EXPECT_EQ(first.names().volumeName, "Backup of Src");
    const auto start = std::chrono::steady_clock::now();
    // The callback agrees, so the image is made, attached and an action file saved.
    const NetworkDiskImage::Result made = first.dmgOnNetworkManagement([] { return true; });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(made.outcome, NetworkDiskImage::Outcome::Launch) << made.failure.argument;
    // The timing is printed for information only; no check depends on it.
    std::cout << "[ figures  ] create and attach: " << took.count() << " s\n";
    const std::string bundle = _share + "/" + first.names().image;
    // The bundle's extension is marked hidden once it has been made.
    EXPECT_TRUE(NetworkDiskImage::isExtensionHidden(bundle));
    EXPECT_TRUE(isMounted(mountPoint));
    // Exactly one loop device backs the attached image.
    EXPECT_EQ(loopsBackedFrom(bundle).size(), 1u);
    // The run's own file: status 0, titled after the source and the share, its destination
    // the image's volume, still a network copy of that share.
    ASSERT_TRUE(made.actionFile);
    EXPECT_EQ(made.actionFile->parent_path().filename(), "Temporary Actions");
    auto saved = model::ActionFile::read(*made.actionFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->destinationVolumePath(), mountPoint);
    EXPECT_EQ(saved->destinationRemotePath(), _share);
    EXPECT_TRUE(saved->isRemoteCopy());
    EXPECT_EQ(saved->status(), 0);
    EXPECT_EQ(saved->title(), "Src to Share");
    // Everything above needs only the tool; the runner exists only when the GUI is built.
    if (_runner.empty()) {
        GTEST_SKIP() << "`Ostrel Action` is not built in this tree (it needs the GUI)";
    }

    testsupport::ProgramOutcome run = runRunner(*made.actionFile);
    ASSERT_TRUE(run.exited) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    // The runner's last step let go of the image.
    EXPECT_FALSE(isMounted(mountPoint));
    // The runner detaches the image at the end and leaves no loop device behind.
    EXPECT_TRUE(noLoopsBackedFrom(_share)) << run.errors;

    // The second time the image is found at once, and holds the clone.
    NetworkDiskImage second(action, settings());
    // The image exists, so the procedure must not ask; any call of this callback fails the test.
    const NetworkDiskImage::Result found = second.dmgOnNetworkManagement([] {
        ADD_FAILURE() << "asked again for an image that is there";
        return false;
    });
    ASSERT_EQ(found.outcome, NetworkDiskImage::Outcome::Launch) << found.failure.argument;
    // The first run's clone is now visible through the reattached volume and matches the source.
    EXPECT_EQ(testsupport::TreeComparison::differences(_source, mountPoint, same),
              std::vector<std::string>{});
    std::cout << "[ figures  ] image on the share holding the clone: "
              << allocatedBytes(bundle) / 1024 << " KiB\n";
    struct stat kept {};
    // The inode of an untouched file is kept, so the test can later see whether the second run
    // rewrote it.
    ASSERT_EQ(::lstat((mountPoint + "/docs/letter.txt").c_str(), &kept), 0);

    // Changes since: one file new, one gone; the rest stays as the first run left it.
    testsupport::writeFile(_source + "/docs/new-note", "fresh");
    fs::remove(_source + "/docs/empty");
    // The found procedure's own action file is run, and it reaches the same image.
    run = runRunner(*found.actionFile);
    ASSERT_TRUE(run.exited) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(isMounted(mountPoint));
    EXPECT_TRUE(noLoopsBackedFrom(_share)) << run.errors;

    NetworkDiskImage third(action, settings());
    // Declining makes no difference when the image is found, since the question is never put.
    const NetworkDiskImage::Result again = third.dmgOnNetworkManagement([] { return false; });
    ASSERT_EQ(again.outcome, NetworkDiskImage::Outcome::Launch) << again.failure.argument;
    EXPECT_EQ(testsupport::TreeComparison::differences(_source, mountPoint, same),
              std::vector<std::string>{});
    struct stat after {};
    ASSERT_EQ(::lstat((mountPoint + "/docs/letter.txt").c_str(), &after), 0);
    // The same inode means the second run left the unchanged file in place instead of replacing
    // it.
    EXPECT_EQ(after.st_ino, kept.st_ino) << "an unchanged file was copied again";
    // The test detaches the image itself, so TearDown finds no loop device left over.
    EXPECT_EQ(platform::Task::run({_tool, {"detach", "-quiet", mountPoint}}).exitStatus, 0);
}

}  // namespace
