/*
 * Checks volume queries against real tmpfs mounts made inside a private mount namespace. The
 * fixture mounts two tmpfs volumes under /Volumes, gives one of them a backup-database folder, and
 * leaves a third folder unmounted as a leftover. Each test then checks that presence, volume
 * paths, reference numbers, volume lists, mounted-from names and display paths count only real
 * mount points as volumes. When the namespace cannot be entered, SetUp skips, so no test body
 * touches the host's mounts. The last test needs no mounts and covers display paths for empty,
 * missing and relative input.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "services/VEK_FilesUtils.h"
#include "services/VEK_MountVolume.h"
#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"
#include "support/MountNamespace.h"

namespace fs = std::filesystem;
using services::VEK_FilesUtils;
using services::VEK_StringUtils;
using services::ZRUtils;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Two tmpfs volumes and one folder left behind under "/Volumes", in a private mount
// namespace so that nothing shows outside the test.
class MountedVolumes : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "real mounts unavailable: " << why;
        }
        // The process id keeps the folder names of concurrent runs apart.
        std::string suffix = std::to_string(::getpid());
        _volume = "/Volumes/OstrelVolA" + suffix;
        _machine = "/Volumes/OstrelTM" + suffix;
        _ghost = "/Volumes/OstrelGhost" + suffix;
        for (const std::string& p : {_volume, _machine, _ghost}) {
            fs::create_directories(p);
        }
        // tmpfs keeps the source string only as the mount's name, and
        // MountedNamesIncludeTheMountedFromName looks for "ostrelsrc" among the mounted names.
        ASSERT_EQ(::mount("ostrelsrc", _volume.c_str(), "tmpfs", 0, "size=2m"), 0);
        ASSERT_EQ(::mount("tmpfs", _machine.c_str(), "tmpfs", 0, "size=2m"), 0);
        // This folder is what makes _machine a backup disk, both for isTimeMachineDisk and for the
        // lists that leave backup disks out.
        fs::create_directories(_machine + "/Backups.backupdb");
        fs::create_directories(_volume + "/Users/ann");
        // The link points at "/", so if getVolumePathFor followed a final link it would answer "/"
        // instead of _volume.
        fs::create_symlink("/", _volume + "/rootlink");
    }

    // Detaching must come before removal, because removing a folder fails while something is still
    // mounted on it. MNT_DETACH detaches even when the mount is busy.
    void TearDown() override {
        for (const std::string& p : {_volume, _machine}) {
            // A skipped SetUp leaves the names empty, and there is nothing to unmount then.
            if (!p.empty()) {
                ::umount2(p.c_str(), MNT_DETACH);
            }
        }
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        for (const std::string& p : {_volume, _machine, _ghost}) {
            if (!p.empty()) {
                fs::remove(p, ec);
            }
        }
    }

    std::string _volume, _machine, _ghost;
};

TEST_F(MountedVolumes, PresenceNeedsARealMountPoint) {
    EXPECT_TRUE(ZRUtils::testPresenceOfVolume("/"));
    EXPECT_TRUE(ZRUtils::testPresenceOfVolume(_volume));
    EXPECT_FALSE(ZRUtils::testPresenceOfVolume(_ghost));
    // A folder inside a volume is not a volume, even though it sits on a mounted file system.
    EXPECT_FALSE(ZRUtils::testPresenceOfVolume(_volume + "/Users"));
    EXPECT_FALSE(ZRUtils::testPresenceOfVolume("/Volumes/NoSuchVolumeHere"));
    EXPECT_FALSE(ZRUtils::testPresenceOfVolume(std::string()));
    EXPECT_FALSE(ZRUtils::testPresenceOfVolume(std::nullopt));
}

TEST_F(MountedVolumes, AFolderLeftUnderVolumesIsNoVolume) {
    EXPECT_EQ(VEK_FilesUtils::getVolumeRefNum(_ghost), 0);
    EXPECT_NE(VEK_FilesUtils::getVolumeRefNum(_volume), 0);
    EXPECT_NE(VEK_FilesUtils::getVolumeRefNum(_volume), VEK_FilesUtils::getVolumeRefNum(_machine));
    EXPECT_NE(VEK_FilesUtils::getVolumeRefNum("/"), 0);
    // The leftover folder is not a mount point, so its volume is the file system beneath it, which
    // here is the root.
    EXPECT_EQ(VEK_FilesUtils::getVolumePathFor(_ghost), "/");
}

TEST_F(MountedVolumes, VolumeOfAPathDoesNotFollowAFinalLink) {
    EXPECT_EQ(VEK_FilesUtils::getVolumePathFor(_volume + "/Users/ann"), _volume);
    EXPECT_EQ(VEK_FilesUtils::getVolumePathFor(_volume + "/rootlink"), _volume);
    // With a missing path there is no volume to report, and the result is empty rather than "/".
    EXPECT_FALSE(VEK_FilesUtils::getVolumePathFor(_volume + "/missing"));
    EXPECT_TRUE(VEK_FilesUtils::isVolumeHFS(_volume));
    EXPECT_FALSE(VEK_FilesUtils::isVolumeServer(_volume));
    EXPECT_TRUE(VEK_FilesUtils::isTimeMachineDisk(_machine + "/Backups.backupdb"));
    EXPECT_FALSE(VEK_FilesUtils::isTimeMachineDisk(_volume + "/Users"));
}

TEST_F(MountedVolumes, UserListsOfferVolumesButNotLeftoversOrBackupDisks) {
    auto all = ZRUtils::mountedDiskWithRemoteVolumes(false);
    ASSERT_FALSE(all.empty());
    // The start-up volume comes first, ahead of the mounted ones.
    EXPECT_EQ(all.front(), "/");
    EXPECT_TRUE(contains(all, _volume));
    EXPECT_TRUE(contains(all, _machine));
    EXPECT_FALSE(contains(all, _ghost));
    // /proc is mounted but is not offered as a disk.
    EXPECT_FALSE(contains(all, "/proc"));

    // With the second argument false, backup disks such as _machine are dropped and other volumes
    // stay.
    auto noBackups = ZRUtils::mountedDiskWithRemoteVolumesAndTimeMachine(false, false);
    EXPECT_TRUE(contains(noBackups, "/"));
    EXPECT_TRUE(contains(noBackups, _volume));
    EXPECT_FALSE(contains(noBackups, _machine));
    EXPECT_TRUE(
        contains(ZRUtils::mountedDiskWithRemoteVolumesAndTimeMachine(false, true), _machine));
    // A local tmpfs is not remote, so it is absent from the remote list.
    EXPECT_FALSE(contains(ZRUtils::mountedRemoteVolumes(), _volume));
}

TEST_F(MountedVolumes, MountedNamesIncludeTheMountedFromName) {
    EXPECT_TRUE(contains(services::VEK_MountVolume::getAllMountedVolumesBSDName(), "ostrelsrc"));
}

TEST_F(MountedVolumes, DisplayPathsStartWithTheVolumeName) {
    std::string name = fs::path(_volume).filename().string();
    // The mount point is replaced by the volume folder's name, and the rest of the path is kept,
    // so "/Volumes/OstrelVolA123/Users/ann" becomes "OstrelVolA123/Users/ann".
    EXPECT_EQ(VEK_StringUtils::localizedPath(_volume + "/Users/ann"), name + "/Users/ann");
    EXPECT_EQ(VEK_StringUtils::localizedPath(_volume), name);
    EXPECT_EQ(VEK_StringUtils::localizedNameAtPath(_volume), name);

    std::string startup = VEK_StringUtils::startupVolumeDisplayName();
    ASSERT_FALSE(startup.empty());
    EXPECT_EQ(VEK_StringUtils::localizedPath("/"), startup);
    EXPECT_EQ(VEK_StringUtils::localizedPath("/tmp"), startup + "/tmp");
    std::string ghostName = fs::path(_ghost).filename().string();
    // The leftover folder is no volume, so its display path starts from the start-up name and
    // keeps the whole path below the root.
    EXPECT_EQ(VEK_StringUtils::localizedPath(_ghost), startup + "/Volumes/" + ghostName);
}

}  // namespace

TEST(DisplayPaths, PathsWithoutDisplayFormComeBackUnchanged) {
    // A nullopt input stays nullopt, a path with no volume name to show comes back as given, and
    // the name of a missing path is its last component.
    EXPECT_EQ(VEK_StringUtils::localizedPath(std::string()), std::string());
    EXPECT_FALSE(VEK_StringUtils::localizedPath(std::nullopt));
    EXPECT_EQ(VEK_StringUtils::localizedPath("/no/such/place"), "/no/such/place");
    EXPECT_EQ(VEK_StringUtils::localizedNameAtPath("/no/such/place"), "place");
    EXPECT_EQ(VEK_StringUtils::localizedNameAtPath(""), "");
    EXPECT_EQ(VEK_StringUtils::localizedPath("relative/path"), "relative/path");
}
