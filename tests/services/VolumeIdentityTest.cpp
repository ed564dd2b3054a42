/*
 * Tests how paths are recognised as volumes, first as pure text and then against real mounts. The
 * text tests cover which spellings name a volume under /Volumes, /media or /run/media, which
 * enclosing volume paths a path has, and how two mounts of one file system overlap. The fixture
 * builds tmpfs folders and volumes in a private mount namespace, so each mount-based test sees the
 * same layout, and skips when that cannot be done. overlapOf opens both paths with
 * VolumeIdentity::open and compares them. The last tests check that ZRUtils, VEK_FilesUtils and
 * VEK_StringUtils agree on which paths are volumes.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "services/VEK_FilesUtils.h"
#include "services/VEK_StringUtils.h"
#include "services/VolumeIdentity.h"
#include "services/ZRUtils.h"
#include "support/MountNamespace.h"

namespace fs = std::filesystem;
using services::VEK_FilesUtils;
using services::VEK_StringUtils;
using services::VolumeIdentity;
using services::ZRUtils;
using Overlap = services::VolumeIdentity::Overlap;

namespace {

// plainVolumePath returns the cleaned path only for "/" or for a folder exactly one level under
// /Volumes or /media, or under /media/<user> or /run/media/<user>; anything else gives an empty
// result.
TEST(VolumeIdentityText, OnlyPlainPathsInAVolumesFolderNameVolumes) {
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/"), "/");
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/Volumes/Src"), "/Volumes/Src");
    // Trailing slashes are dropped, so these spellings give one volume path, while a doubled slash
    // inside the path is refused below.
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/Volumes/Src/"), "/Volumes/Src");
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/Volumes/Src//"), "/Volumes/Src");
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/media/ann/Backup"), "/media/ann/Backup");
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/media/Backup"), "/media/Backup");
    EXPECT_EQ(VolumeIdentity::plainVolumePath("/run/media/ann/Backup"), "/run/media/ann/Backup");

    // Refused here: dot components, doubled or leading double slashes, paths a level too shallow
    // or too deep, relative or empty text, and folders outside the volumes folders.
    for (const std::string bad :
         {"/Volumes/../tmp/x", "/Volumes/Src/../Src", "/Volumes/./Src", "/Volumes//Src",
          "//Volumes/Src", "/Volumes/Src/inner", "/Volumes", "/media", "/run/media/ann", "/tmp/x",
          "/home", "Volumes/Src", "", "/media/ann/Backup/x", "/run/media/ann/Backup/x"}) {
        EXPECT_FALSE(VolumeIdentity::plainVolumePath(bad)) << bad;
    }
    // The action file can carry a NUL byte; the kernel would stop reading at it.
    EXPECT_FALSE(VolumeIdentity::plainVolumePath(std::string("/Volumes/Dst\0/../Src", 20)));
    // The explicit length keeps the trailing NUL inside the string, so even a valid name followed
    // by NUL is refused.
    EXPECT_FALSE(VolumeIdentity::plainVolumePath(std::string("/Volumes/Src\0", 13)));

    // hasVolumeShape does not drop a trailing slash, unlike plainVolumePath.
    EXPECT_TRUE(VolumeIdentity::hasVolumeShape("/Volumes/Src"));
    EXPECT_FALSE(VolumeIdentity::hasVolumeShape("/Volumes/Src/"));
}

TEST(VolumeIdentityText, EnclosingVolumePathsAreListedLongestFirst) {
    using List = std::vector<std::string>;
    // Under /media a volume may sit one or two levels down, so a path there yields both candidate
    // mount points, longer first; under /run/media only the /run/media/<user>/<name> level counts.
    EXPECT_EQ(VolumeIdentity::enclosingVolumePaths("/media/ann/Backup/docs"),
              (List{"/media/ann/Backup", "/media/ann"}));
    EXPECT_EQ(VolumeIdentity::enclosingVolumePaths("/run/media/ann/Backup"),
              (List{"/run/media/ann/Backup"}));
    // Here a doubled slash is collapsed rather than refused, while a dot component still gives no
    // candidates.
    EXPECT_EQ(VolumeIdentity::enclosingVolumePaths("/Volumes//Data/x"), (List{"/Volumes/Data"}));
    EXPECT_TRUE(VolumeIdentity::enclosingVolumePaths("/Volumes/../etc").empty());
    EXPECT_TRUE(VolumeIdentity::enclosingVolumePaths("/Users/ann").empty());
    // isInVolumesFolder is true at the depth where a volume would sit, and false for the volumes
    // folders themselves and for the user level above.
    EXPECT_TRUE(VolumeIdentity::isInVolumesFolder("/run/media/ann/Gone"));
    EXPECT_FALSE(VolumeIdentity::isInVolumesFolder("/run/media/ann"));
    EXPECT_FALSE(VolumeIdentity::isInVolumesFolder("/Volumes"));
}

TEST(VolumeIdentityText, MountsOfOneFileSystemOverlapByTheirRootFolders) {
    // The first and third arguments tell file systems apart: different values are Disjoint even
    // when both roots are "/", and equal values compare the two root folders.
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/", 2, "/"), Overlap::Disjoint);
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/", 1, "/"), Overlap::Same);
    // The mount whose root is the shorter whole-component prefix holds the other, so "/" holds
    // "/a" and "/a" holds "/a/b".
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/", 1, "/a"), Overlap::DestinationInsideSource);
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/a/b", 1, "/a"),
              Overlap::SourceInsideDestination);
    // "/a" is a prefix of "/ab" as text but not by whole components, so the roots do not overlap;
    // the same holds for "/@" and "/@home".
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/a", 1, "/ab"), Overlap::Disjoint);
    EXPECT_EQ(VolumeIdentity::overlapOfMounts(1, "/@", 1, "/@home"), Overlap::Disjoint);
}

// Private tmpfs folders over "/Volumes", "/media" and "/run" holding tmpfs volumes, so that
// nothing is made on the machine's own disk.
class VolumeFolders : public ::testing::Test {
  protected:
    // Mounts are made only after entering a private mount namespace; if that fails, the test is
    // skipped rather than run against the real folders.
    void SetUp() override {
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "real mounts unavailable: " << why;
        }
        for (const char* folder : {"/Volumes", "/media", "/run"}) {
            // mount needs an existing directory as its target, so a missing folder skips the test
            // instead of being created on the real disk.
            if (!fs::is_directory(folder)) {
                GTEST_SKIP() << "no " << folder << " folder to mount over";
            }
            // A tmpfs mounted over the folder hides whatever the folder held; the first argument
            // is only the source name the mount records.
            ASSERT_EQ(::mount("folder", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
            // Only folders actually mounted are recorded, so TearDown detaches just those.
            _folders.push_back(folder);
        }
        for (const char* volume : {"/Volumes/Src", "/Volumes/Dst", "/media/ann/Backup",
                                   "/run/media/ann/Backup", "/media/Stick"}) {
            fs::create_directories(volume);
            // Each volume is a tmpfs of its own, so it is a separate file system from the folder
            // it sits in, which the overlap tests rely on.
            ASSERT_EQ(::mount("vol", volume, "tmpfs", 0, "mode=0755"), 0) << volume;
        }
        fs::create_directories("/Volumes/Src/inner/deep");
        fs::create_directories("/Volumes/Dst/part");
        // These plain folders have a volume's shape but are no mount, giving the "not a volume"
        // cases below.
        fs::create_directories("/Volumes/Plain");
        fs::create_directories("/run/media/ann/Gone");
        fs::create_directories("/media/ann/Backup/docs");
    }

    void TearDown() override {
        // Folders are detached in reverse order of mounting with MNT_DETACH; the volume mounts
        // beneath them are not unmounted one by one.
        for (auto it = _folders.rbegin(); it != _folders.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    // Binds a folder at a new mount point in "/Volumes".
    void bind(const std::string& from, const std::string& to) {
        fs::create_directories(to);
        // MS_BIND shows the from folder again at to, on the same file system. A failed ASSERT here
        // returns from bind only, not from the calling test.
        ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << to;
    }

    // A path that fails to open records a test failure and yields Disjoint, so the caller's own
    // check still runs and reports too.
    static Overlap overlapOf(const std::string& source, const std::string& destination) {
        auto s = VolumeIdentity::open(source);
        auto d = VolumeIdentity::open(destination);
        EXPECT_TRUE(s && d) << source << " " << destination;
        return s && d ? VolumeIdentity::overlap(*s, *d) : Overlap::Disjoint;
    }

    std::vector<std::string> _folders;
};

TEST_F(VolumeFolders, OneVolumeIsTheSameWhateverItsSpelling) {
    // open drops the trailing slash, giving the same path plainVolumePath would.
    auto root = VolumeIdentity::open("/Volumes/Src/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path, "/Volumes/Src");
    EXPECT_EQ(overlapOf("/Volumes/Src/", "/Volumes/Src"), Overlap::Same);
    // A bind of the whole volume at a second mount point has the same file system and root folder,
    // so it is Same, not Disjoint.
    bind("/Volumes/Src", "/Volumes/Other");
    EXPECT_EQ(overlapOf("/Volumes/Src", "/Volumes/Other"), Overlap::Same);
    EXPECT_EQ(overlapOf("/Volumes/Src", "/Volumes/Dst"), Overlap::Disjoint);
    // "/" lies on the namespace's root file system, a different one from the Dst tmpfs.
    EXPECT_EQ(overlapOf("/", "/Volumes/Dst"), Overlap::Disjoint);
}

TEST_F(VolumeFolders, BoundFoldersAreCaughtInsideTheirVolume) {
    // The bound mount's root inside Src's file system is "/inner", which "/" encloses, so the
    // destination counts as inside the source.
    bind("/Volumes/Src/inner", "/Volumes/Inner");
    EXPECT_EQ(overlapOf("/Volumes/Src", "/Volumes/Inner"), Overlap::DestinationInsideSource);
    bind("/Volumes/Dst/part", "/Volumes/Part");
    EXPECT_EQ(overlapOf("/Volumes/Part", "/Volumes/Dst"), Overlap::SourceInsideDestination);
    // Deep's root is "/inner/deep" and Inner's is "/inner", so the source lies inside the
    // destination even though both are separate mount points.
    bind("/Volumes/Src/inner/deep", "/Volumes/Deep");
    EXPECT_EQ(overlapOf("/Volumes/Deep", "/Volumes/Inner"), Overlap::SourceInsideDestination);
}

TEST_F(VolumeFolders, PathsThatAreNoVolumeAreNeitherOpenedNorPresent) {
    fs::create_directory_symlink("/Volumes/Src", "/Volumes/Link");
    // Each path looks like or reaches a volume, but none is itself a mounted volume: dot
    // components, a NUL, a plain folder, a subfolder, a symbolic link to Src, a missing folder and
    // a leftover plain folder.
    for (const std::string& path :
         {std::string("/Volumes/../tmp"), std::string("/Volumes/Src/../Src"),
          std::string("/Volumes/Src\0/x", 15), std::string("/Volumes/Plain"),
          std::string("/Volumes/Src/inner"), std::string("/Volumes/Link"),
          std::string("/Volumes/Absent"), std::string("/run/media/ann/Gone")}) {
        EXPECT_FALSE(VolumeIdentity::open(path)) << path;
        EXPECT_FALSE(ZRUtils::testPresenceOfVolume(path)) << path;
    }
    // getVolumeRefNum gives 0 for folders that only have a volume's shape, but nonzero for a
    // folder inside a mounted volume.
    EXPECT_EQ(VEK_FilesUtils::getVolumeRefNum("/run/media/ann/Gone"), 0);
    EXPECT_EQ(VEK_FilesUtils::getVolumeRefNum("/Volumes/Plain"), 0);
    EXPECT_NE(VEK_FilesUtils::getVolumeRefNum("/Volumes/Src/inner"), 0);
}

TEST_F(VolumeFolders, DesktopMountsAreVolumesNamedByTheirMountPoint) {
    // Every desktop volume mount must show up in this list, while the plain folder and the tmpfs
    // over /run must not.
    auto all = ZRUtils::mountedDiskWithRemoteVolumes(false);
    for (const std::string volume :
         {"/media/ann/Backup", "/run/media/ann/Backup", "/media/Stick", "/Volumes/Src"}) {
        EXPECT_TRUE(ZRUtils::testPresenceOfVolume(volume)) << volume;
        EXPECT_TRUE(std::find(all.begin(), all.end(), volume) != all.end()) << volume;
        // A volume's display name is the last component of its mount point, whichever volumes
        // folder it is in.
        EXPECT_EQ(VEK_StringUtils::localizedNameAtPath(volume),
                  volume.substr(volume.rfind('/') + 1));
        EXPECT_TRUE(VEK_FilesUtils::isRootOfVolume(volume)) << volume;
    }
    EXPECT_FALSE(std::find(all.begin(), all.end(), "/Volumes/Plain") != all.end());
    EXPECT_FALSE(std::find(all.begin(), all.end(), "/run") != all.end());
    // A path inside a volume is shown from the volume's name onward.
    EXPECT_EQ(VEK_StringUtils::localizedPath("/media/ann/Backup/docs"), "Backup/docs");
    EXPECT_EQ(VEK_StringUtils::localizedPath("/run/media/ann/Backup"), "Backup");
    EXPECT_EQ(VEK_StringUtils::localizedNameAtPath("/run/media/ann/Backup"), "Backup");
    // A folder left in a volumes folder belongs to the file system it lies on.
    std::string startup = VEK_StringUtils::startupVolumeDisplayName();
    EXPECT_EQ(VEK_StringUtils::localizedPath("/run/media/ann/Gone"),
              startup + "/run/media/ann/Gone");
}

}  // namespace
