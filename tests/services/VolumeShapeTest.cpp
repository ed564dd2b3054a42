/*
 * Tests volume checks that work on text and tables alone, without touching real mounts. They cover
 * root-of-volume and volume-name checks, server-volume detection from a mount entry's source and
 * type, and finding the mount entry that holds a path. Partition scheme names are checked too.
 */
#include <gtest/gtest.h>

#include "services/BlockDevice.h"
#include "services/MountTable.h"
#include "services/VEK_FilesUtils.h"

using services::BlockDevice;
using services::MountEntry;
using services::MountTable;
using services::VEK_FilesUtils;

TEST(VolumeShape, RootOfVolumeIsJudgedOnTheText) {
    // Empty text and "/" both count as a root, and a trailing slash is tolerated; only one level
    // under /Volumes is a root.
    EXPECT_TRUE(VEK_FilesUtils::isRootOfVolume(""));
    EXPECT_TRUE(VEK_FilesUtils::isRootOfVolume("/"));
    EXPECT_TRUE(VEK_FilesUtils::isRootOfVolume("/Volumes/Data"));
    EXPECT_TRUE(VEK_FilesUtils::isRootOfVolume("/Volumes/Data/"));
    EXPECT_FALSE(VEK_FilesUtils::isRootOfVolume("/Volumes/Data/Users"));
    EXPECT_FALSE(VEK_FilesUtils::isRootOfVolume("/Users"));
}

TEST(VolumeShape, VolumeNamesAllowPunctuationOnlyWithDashOrUnderscore) {
    EXPECT_TRUE(VEK_FilesUtils::isVolumeNameValid("/Volumes/Backup_2"));
    EXPECT_TRUE(VEK_FilesUtils::isVolumeNameValid("/Volumes/My-Disk"));
    // Spaces are allowed, as is "/" itself; a dot and bytes outside ASCII are refused.
    EXPECT_TRUE(VEK_FilesUtils::isVolumeNameValid("/Volumes/Plain Name"));
    EXPECT_TRUE(VEK_FilesUtils::isVolumeNameValid("/"));
    EXPECT_FALSE(VEK_FilesUtils::isVolumeNameValid("/Volumes/Disk.old"));
    EXPECT_FALSE(VEK_FilesUtils::isVolumeNameValid("/Volumes/Dique\xc3\xa9"));
}

TEST(VolumeShape, ServerVolumesNeedANetworkTypeAndARemoteHost) {
    // Every entry shares the same id and mount point; only the source text and file-system type
    // vary.
    auto entry = [](std::string source, std::string type) {
        return MountEntry{1, 0, std::move(source), "/Volumes/Share", std::move(type)};
    };
    EXPECT_TRUE(MountTable::isServerVolume(entry("fileserver:/export/home", "nfs4")));
    EXPECT_TRUE(MountTable::isServerVolume(entry("//nas.local/Music", "cifs")));
    EXPECT_TRUE(MountTable::isServerVolume(entry("ann@build:/srv", "fuse.sshfs")));
    EXPECT_TRUE(MountTable::isServerVolume(entry("https://dav.example/files", "davfs")));
    // A source naming the local host is refused whatever its letter case, even with a network
    // type.
    EXPECT_FALSE(MountTable::isServerVolume(entry("LOCALHOST:/export", "nfs")));
    EXPECT_FALSE(MountTable::isServerVolume(entry("//localhost/share", "cifs")));
    // A remote-looking source on a local file-system type is not a server volume, nor is a source
    // with no host part, as for the 9p entry.
    EXPECT_FALSE(MountTable::isServerVolume(entry("fileserver:/export", "ext4")));
    EXPECT_FALSE(MountTable::isServerVolume(entry("hostshare", "9p")));
    // hostOfSource strips the brackets around an IPv6 address and, in the // form, a port after
    // the host.
    EXPECT_EQ(MountTable::hostOfSource("[fe80::1]:/x"), "fe80::1");
    EXPECT_EQ(MountTable::hostOfSource("//nas:445/share"), "nas");
}

TEST(VolumeShape, HoldingMountIsTheLongestAncestorAndTheLatestOverMount) {
    // Two entries share /Volumes/Data; the later one, id 3, is mounted over id 2 and so holds
    // paths there.
    std::vector<MountEntry> table = {
        {1, 0, "/dev/sda1", "/", "ext4"},
        {2, 0, "tmpfs", "/Volumes/Data", "tmpfs"},
        {3, 0, "/dev/sdb1", "/Volumes/Data", "ext4"},
        {4, 0, "/dev/sdc1", "/Volumes/DataTwo", "ext4"},
    };
    EXPECT_EQ(MountTable::entryHoldingPath(table, "/Volumes/Data/x")->id, 3);
    EXPECT_EQ(MountTable::entryHoldingPath(table, "/Volumes/Data/")->id, 3);
    EXPECT_EQ(MountTable::entryHoldingPath(table, "/Volumes/DataTwo")->id, 4);
    // "/Volumes/DataT" shares text with both Data mounts but no whole component, so it falls back
    // to "/".
    EXPECT_EQ(MountTable::entryHoldingPath(table, "/Volumes/DataT")->id, 1);
    // A relative path matches no mount point and gives an empty result.
    EXPECT_FALSE(MountTable::entryHoldingPath(table, "relative/path"));
}

TEST(VolumeShape, PartitionSchemesUseThePlatformNames) {
    EXPECT_EQ(BlockDevice::schemeName("gpt"), "GUID_partition_scheme");
    EXPECT_EQ(BlockDevice::schemeName("dos"), "FDisk_partition_scheme");
    EXPECT_EQ(BlockDevice::schemeName("mac"), "Apple_partition_scheme");
    // Schemes with no mapping give an empty result rather than a made-up name.
    EXPECT_FALSE(BlockDevice::schemeName("bsd"));
}
