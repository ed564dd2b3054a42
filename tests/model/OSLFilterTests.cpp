/*
 * Checks OSLFilter's factory, its per-type answers and its equality; VolumePaths' mapping of paths
 * to volume-relative paths, both against a mount table passed in and through the process's real
 * mounts; and OstrelAction's filter lookup, where the first filter that matches an item decides.
 * The mount-table test builds its table by hand, so no real mounts are needed. The last test
 * changes real mounts, but only inside a private mount namespace, and it is skipped where one
 * cannot be entered. Filter tests call filterWithType with bare type numbers, and the cases here
 * show how each number behaves.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "model/OSLFilter.h"
#include "model/OstrelAction.h"
#include "model/VolumePaths.h"
#include "support/MountNamespace.h"

using model::OSLFilter;
using model::OstrelAction;
using model::VolumePaths;

namespace {

// Replaces the default filter list that a new OstrelAction carries, so that only the filters given
// here take part in a lookup.
OstrelAction actionWith(std::vector<OSLFilter> filters) {
    OstrelAction action;
    action.setFilters(std::move(filters));
    return action;
}

}  // namespace

// The factory removes at most one trailing slash: "/Users//" keeps one slash, and "/" becomes the
// empty path. A filter from filterWithType starts out not visible to the user.
TEST(OSLFilter, FactoryDropsOneTrailingSlashOnly) {
    EXPECT_EQ(OSLFilter::filterWithType(14, "/Users/").path(), "/Users");
    EXPECT_EQ(OSLFilter::filterWithType(14, "/Users//").path(), "/Users/");
    EXPECT_EQ(OSLFilter::filterWithType(14, "/").path(), "");
    EXPECT_EQ(OSLFilter::filterWithType(14, "").path(), "");
    EXPECT_FALSE(OSLFilter::filterWithType(14, "/a").isUserVisible());
    // A default-constructed filter has no path at all (not an empty one), yet its description is
    // the empty string.
    OSLFilter plain;
    EXPECT_EQ(plain.type(), OSLFilter::kFullNameFilter);
    EXPECT_FALSE(plain.path());
    EXPECT_EQ(plain.description(), "");
}

TEST(OSLFilter, AnswersPerType) {
    struct Case {
        std::int32_t type;
        const char* filterPath;
        const char* item;
        bool create;
        bool content;
    };
    // Types 10 and 11 refuse creation only for an item that matches them, and they never stop
    // content from being copied. Types 12 to 14 refuse content in every case listed here, even for
    // the unmatched "/b". Type 12 refuses creation of its own path, and type 14 allows it. Types 0
    // and 99 allow both.
    const Case cases[] = {
        {10, "/a/b.log", "/a/b.log", false, true},  // same extension
        {10, "/a/b.log", "/a/b.txt", true, true},
        {11, "/x/name", "/y/name", false, true},  // same last component
        {11, "/x/name", "/x/other", true, true},
        {12, "/a", "/a", false, false},
        {12, "/a", "/b", true, false},
        {13, "/a", "/a", false, false},
        {14, "/a", "/a", true, false},
        {0, "/a", "/a", true, true},
        {99, "/a", "/a", true, true},
    };
    // The streamed type and item name the failing row, because one loop covers every case.
    for (const Case& c : cases) {
        OSLFilter f = OSLFilter::filterWithType(c.type, c.filterPath);
        EXPECT_EQ(f.canCreateItem(c.item), c.create) << c.type << " " << c.item;
        EXPECT_EQ(f.canCopyContent(c.item), c.content) << c.type << " " << c.item;
    }
}

// Equality ignores the user-visible flag but compares the type and the path byte for byte, so "/A"
// differs from "/a".
TEST(OSLFilter, EqualityIsTypeAndLiteralPath) {
    auto a = OSLFilter::filterWithType(12, "/a");
    auto visible = a;
    visible.setIsUserVisible(true);
    EXPECT_TRUE(a.isEqualTo(visible));
    EXPECT_FALSE(a.isEqualTo(OSLFilter::filterWithType(13, "/a")));
    EXPECT_FALSE(a.isEqualTo(OSLFilter::filterWithType(12, "/A")));
}

// A path is mapped by the deepest volume mount point that is a whole-component prefix of it. The
// text that is left becomes rooted at "/".
TEST(VolumePaths, VolumeMountPointsOfTheTableDecide) {
    const std::vector<services::MountEntry> table = {
        {1, 0, "/dev/sda1", "/", "ext4"},
        {2, 0, "/dev/sdb1", "/media/ann/Backup", "ext4"},
        {3, 0, "/dev/sdc1", "/run/media/ann/Stick", "vfat"},
        {4, 0, "/dev/sdd1", "/media/Disk", "ext4"},
        {5, 0, "/dev/sde1", "/media/Disk/a/nested", "ext4"},
        {6, 0, "tmpfs", "/Volumes", "tmpfs"},
        {7, 0, "/dev/sdf1", "/Volumes/Data", "ext4"},
        {8, 0, "/dev/sdg1", "/home", "ext4"},
    };
    auto relative = [&](const std::string& path) {
        return VolumePaths::volumeRelativePath(path, table);
    };
    // "/media/ann/Backup" is a mount point in the table, so that prefix is removed and
    // "/Users/ann" is left.
    EXPECT_EQ(relative("/media/ann/Backup/Users/ann"), "/Users/ann");
    // The mount point itself maps to the volume root "/".
    EXPECT_EQ(relative("/media/ann/Backup"), "/");
    // Repeated slashes collapse and the trailing slash is dropped, so "//a/" becomes "/a".
    EXPECT_EQ(relative("/run/media/ann/Stick//a/"), "/a");
    // A mount inside a volume is part of that volume's tree, not a volume of its own.
    EXPECT_EQ(relative("/media/Disk/a/nested/x"), "/a/nested/x");
    // "/Volumes" is itself a tmpfs mount, but the volume is the "/Volumes/Data" mount inside it.
    EXPECT_EQ(relative("/Volumes/Data/x"), "/x");
    // File systems mounted outside the volumes folders belong to the start-up volume.
    EXPECT_EQ(relative("/home/ann"), "/home/ann");
    // A volume name that only begins like a mounted one is not that volume.
    EXPECT_EQ(relative("/media/ann/BackupOld/x"), "/media/ann/BackupOld/x");
    // Unmounted: "/media" paths keep their text, their depth being unknown.
    EXPECT_EQ(relative("/run/media/bob/Gone/x"), "/x");
    // Without a table entry, "/run/media/<user>/<name>" and "/Volumes/<name>" still lose their
    // first components, which is a fixed number for each folder.
    EXPECT_EQ(relative("/Volumes/Gone/y"), "/y");
    // A path without a leading slash is returned unchanged.
    EXPECT_EQ(relative("relative/path"), "relative/path");
}

// No table is passed here. The "/Volumes/<name>" prefix is removed whatever the table holds, and
// it is matched case-sensitively, so "/volumes" is left alone.
TEST(VolumePaths, MapsVolumeItemsOntoTheRoot) {
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Volumes/Data/Users/ann"), "/Users/ann");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Volumes/Data"), "/");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Volumes/Data/"), "/");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Volumes/Data//a///b"), "/a/b");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Users/ann"), "/Users/ann");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/volumes/Data/x"), "/volumes/Data/x");
    // Bytes that are not UTF-8 pass through untouched, both in the removed volume name and in the
    // path that is kept.
    EXPECT_EQ(VolumePaths::volumeRelativePath("/Volumes/D\xff/n\xfe"), "/n\xfe");
}

// Items are mapped to volume-relative paths before they are matched. Matching is exact and
// case-sensitive, so the same file on a mounted volume and on the root are filtered alike.
TEST(OstrelActionFilters, MatchWholeVolumeRelativePathsLiterally) {
    OstrelAction action;  // the default list has "/.hotfiles.btree" as a full-path filter
    EXPECT_TRUE(action.isItemFiltered("/Volumes/Data/.hotfiles.btree"));
    EXPECT_TRUE(action.isItemFiltered("/.hotfiles.btree"));
    EXPECT_FALSE(action.isItemFiltered("/volumes/Data/.hotfiles.btree"));
    EXPECT_FALSE(action.isItemFiltered("/.HotFiles.btree"));
    // A full-path filter refuses creation of the item and also marks its content as ignored.
    EXPECT_FALSE(action.isItemCreationAllowed("/.hotfiles.btree"));
    EXPECT_TRUE(action.isItemContentIgnored("/.hotfiles.btree"));

    // An empty-folder filter: created, but empty.
    EXPECT_TRUE(action.isItemCreationAllowed("/Volumes/Data/private/tmp"));
    EXPECT_TRUE(action.isItemContentIgnored("/Volumes/Data/private/tmp"));
    // Never by prefix.
    EXPECT_FALSE(action.isItemFiltered("/Volumes/Data/private/tmp/file"));
}

// Both filters match "/a", so their order decides. When type 14 comes first, creation is allowed.
// When type 12 comes first, it is refused.
TEST(OstrelActionFilters, TheFirstMatchingFilterDecides) {
    auto emptyFirst =
        actionWith({OSLFilter::filterWithType(14, "/a"), OSLFilter::filterWithType(12, "/a")});
    EXPECT_TRUE(emptyFirst.isItemCreationAllowed("/a"));
    auto fullPathFirst =
        actionWith({OSLFilter::filterWithType(12, "/a"), OSLFilter::filterWithType(14, "/a")});
    EXPECT_FALSE(fullPathFirst.isItemCreationAllowed("/a"));

    // The type-11 filter matches on the last path component and decides on its own, refusing
    // creation but keeping content. The later type-10 filter does not match this item.
    auto names = actionWith(
        {OSLFilter::filterWithType(11, "/x/name"), OSLFilter::filterWithType(10, "/y/z.log")});
    EXPECT_FALSE(names.isItemCreationAllowed("/x/name"));
    EXPECT_FALSE(names.isItemContentIgnored("/x/name"));

    // An empty list and an absent list both filter nothing, and they refuse nothing.
    auto none = actionWith({});
    EXPECT_FALSE(none.isItemFiltered("/a"));
    EXPECT_FALSE(none.isItemCreationAllowed("/a"));
    EXPECT_FALSE(none.isItemContentIgnored("/a"));
    OstrelAction absent;
    absent.setFilters(std::nullopt);
    EXPECT_FALSE(absent.isItemFiltered("/a"));

    // "/" made a filter with the empty path, which matches nothing, not even the root.
    auto root = actionWith({OSLFilter::filterWithType(12, "/")});
    EXPECT_FALSE(root.isItemFiltered("/"));
    EXPECT_FALSE(root.isItemFiltered("/Volumes/Data"));
}

// The test enters a private mount namespace so that the tmpfs mounts below are not seen outside
// this process. Where that is not possible, the test skips instead of failing.
TEST(VolumePaths, MountedDesktopVolumesAreFoundInTheMountTable) {
    std::string why;
    if (!testsupport::enterPrivateMountNamespace(&why)) {
        GTEST_SKIP() << "real mounts unavailable: " << why;
    }
    std::vector<std::string> folders;
    // Fresh tmpfs mounts over "/media" and "/run" let the volume folders be created on scratch
    // storage, not on the host's folders.
    for (const char* folder : {"/media", "/run"}) {
        ASSERT_EQ(::mount("folder", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
        folders.push_back(folder);
    }
    for (const char* volume : {"/media/ann/Backup", "/run/media/ann/Backup"}) {
        std::filesystem::create_directories(volume);
        ASSERT_EQ(::mount("vol", volume, "tmpfs", 0, "mode=0755"), 0) << volume;
    }
    // These answers come from the live mount table, since no table is passed to
    // volumeRelativePath.
    EXPECT_EQ(VolumePaths::volumeRelativePath("/media/ann/Backup/Users/ann"), "/Users/ann");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/run/media/ann/Backup/Users/ann"), "/Users/ann");
    EXPECT_EQ(VolumePaths::volumeRelativePath("/media/ann/Backup"), "/");
    // Asked again after an unmount, the answer follows the table.
    ::umount2("/media/ann/Backup", MNT_DETACH);
    // Once detached, "/media/ann/Backup" is no longer a mount point, so the unmounted "/media"
    // rule keeps the whole text.
    EXPECT_EQ(VolumePaths::volumeRelativePath("/media/ann/Backup/Users/ann"),
              "/media/ann/Backup/Users/ann");
    // The folder mounts are undone in the reverse of the order they were made.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        ::umount2(it->c_str(), MNT_DETACH);
    }
}
