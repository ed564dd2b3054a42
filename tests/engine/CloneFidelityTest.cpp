// Destinations and sources in awkward states that a clone must still copy exactly: after
// one run the copy equals its source (hard-link shape included), a second run copies
// nothing, and neither reports an error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "CloneVolumes.h"
#include "model/OSLFilter.h"
#include "support/EveryKindOfItem.h"
#include "support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using enginetest::changeLines;
using enginetest::CloneVolumes;
using enginetest::describeReport;
using enginetest::none;
using enginetest::readReport;
using enginetest::readText;
using enginetest::setInodeFlags;
using model::OSLFilter;
using testsupport::setAcl;
using testsupport::setTime;
using testsupport::TreeSnapshot;
using testsupport::writeFile;

// One run; the copy must equal the source (but the ignored top-level names) with no error
// reported; `afterFirstRun` checks more; a second run must then copy nothing.
void expectFaithfulClone(const CloneVolumes& volumes, const model::OstrelAction& action,
                         std::set<std::string> ignored = {},
                         const std::function<void()>& afterFirstRun = {}) {
    ignored.insert({".Spotlight-V100", ".com.apple.timemachine.donotpresent"});
    volumes.run(action);
    auto records = readReport(volumes.reportPath());
    EXPECT_TRUE(records.empty()) << "first run: " << describeReport(records);
    // The root's date is left out: the volume markers in it are made again at every run.
    EXPECT_TRUE(none(TreeSnapshot::differences(
        TreeSnapshot::take(volumes.source), TreeSnapshot::take(volumes.destination),
        TreeSnapshot::kClone, ignored, TreeSnapshot::kClone & ~TreeSnapshot::ModificationDate)))
        << "after the first run";
    if (afterFirstRun) {
        afterFirstRun();
    }

    volumes.run(action);
    records = readReport(volumes.reportPath());
    EXPECT_TRUE(records.empty()) << "second run: " << describeReport(records);
    auto lines = volumes.logLines();
    ASSERT_FALSE(enginetest::logsFoldersOnly(lines)) << "the second run must log every item";
    EXPECT_TRUE(none(changeLines(lines))) << "the second run copied again";
}

class CloneFidelity : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = volumes.mount(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    CloneVolumes volumes;
    const std::string src = CloneVolumes::kSource;
    const std::string dst = CloneVolumes::kDestination;
};

// --- Locked items in the way ---

TEST_F(CloneFidelity, FolderHoldingAnImmutableFileGivesWayToAFileOrALink) {
    writeFile(src + "/file", "a file now");
    ASSERT_EQ(::symlink("file", (src + "/link").c_str()), 0);
    for (const char* name : {"/file", "/link"}) {
        fs::create_directories(dst + name + "/sub");
        writeFile(dst + name + "/locked", "in the way");
        writeFile(dst + name + "/sub/locked", "deeper in the way");
        ASSERT_TRUE(setInodeFlags(dst + name + "/locked", FS_IMMUTABLE_FL));
        ASSERT_TRUE(setInodeFlags(dst + name + "/sub/locked", FS_IMMUTABLE_FL));
    }
    expectFaithfulClone(volumes, volumes.action());
}

TEST_F(CloneFidelity, ImmutableHardLinkGroupStaysOneFile) {
    fs::create_directories(src + "/other");
    writeFile(src + "/p", "one locked file, two names");
    ASSERT_EQ(::link((src + "/p").c_str(), (src + "/other/q").c_str()), 0);
    ASSERT_TRUE(setInodeFlags(src + "/p", FS_IMMUTABLE_FL));
    expectFaithfulClone(volumes, volumes.action());
}

TEST_F(CloneFidelity, ImmutableDestinationRootLosesWhatTheSourceLacksInOneRun) {
    writeFile(src + "/kept", "k");
    writeFile(dst + "/old", "gone after one run");
    ASSERT_TRUE(setInodeFlags(dst, FS_IMMUTABLE_FL));
    expectFaithfulClone(volumes, volumes.action(), {},
                        [&] { EXPECT_FALSE(fs::exists(dst + "/old")) << "the first run left it"; });
}

// --- Hard links ---

// Equal data and dates but different modes: two files, which the destination had as one.
TEST_F(CloneFidelity, SeparateSourceFilesSplitADestinationLinkGroup) {
    writeFile(src + "/a", "same", 0644);
    writeFile(src + "/b", "same", 0600);
    writeFile(dst + "/a", "same", 0644);
    ASSERT_EQ(::link((dst + "/a").c_str(), (dst + "/b").c_str()), 0);
    for (const std::string& item : {src + "/a", src + "/b", dst + "/a"}) {
        setTime(item, 1700000000, 500);
    }
    expectFaithfulClone(volumes, volumes.action());
    struct stat a {};
    struct stat b {};
    ::lstat((dst + "/a").c_str(), &a);
    ::lstat((dst + "/b").c_str(), &b);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_mode & 07777, 0644u);
    EXPECT_EQ(b.st_mode & 07777, 0600u);
}

// A destination name holding a file of its own instead of a name of the group's copy is linked
// again, whichever of the two names the walk meets first.
TEST_F(CloneFidelity, BrokenDestinationLinkGroupIsJoinedAgain) {
    writeFile(src + "/a", "one file, two names", 0640);
    ASSERT_EQ(::link((src + "/a").c_str(), (src + "/b").c_str()), 0);
    setTime(src + "/a", 1700000000, 500);
    volumes.run(volumes.action());
    for (const std::string name : {"b", "a"}) {
        fs::remove(dst + "/" + name);
        writeFile(dst + "/" + name, "one file, two names", 0640);
        setTime(dst + "/" + name, 1700000000, 500);
        volumes.run(volumes.action());
        struct stat a {};
        struct stat b {};
        ASSERT_EQ(::lstat((dst + "/a").c_str(), &a), 0);
        ASSERT_EQ(::lstat((dst + "/b").c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino) << name << " was left a file of its own";
        EXPECT_EQ(a.st_nlink, 2u);
    }
}

// Both walk orders: the excluded name is met first in one pair, last in the other.
TEST_F(CloneFidelity, HardLinkWhoseOtherNameIsFilteredOut) {
    writeFile(src + "/kept-1", "first pair");
    ASSERT_EQ(::link((src + "/kept-1").c_str(), (src + "/excluded-1").c_str()), 0);
    writeFile(src + "/excluded-2", "second pair");
    ASSERT_EQ(::link((src + "/excluded-2").c_str(), (src + "/kept-2").c_str()), 0);
    for (int i = 0; i < 4; ++i) {
        writeFile(src + "/pad" + std::to_string(i), "p");
    }
    auto action = volumes.action();
    action.setFilters(std::vector<OSLFilter>{
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/excluded-1"),
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/excluded-2")});
    expectFaithfulClone(volumes, action, {"excluded-1", "excluded-2"}, [&] {
        EXPECT_FALSE(fs::exists(dst + "/excluded-1"));
        EXPECT_FALSE(fs::exists(dst + "/excluded-2"));
    });
}

// --- Metadata-only changes ---

TEST_F(CloneFidelity, ChangedAttributeValueIsCopied) {
    writeFile(src + "/tagged", "data");
    ASSERT_EQ(::lsetxattr((src + "/tagged").c_str(), "user.colour", "blue", 4, 0), 0);
    volumes.run(volumes.action());

    // Setting a value changes neither the data nor the modification date.
    ASSERT_EQ(::lsetxattr((src + "/tagged").c_str(), "user.colour", "pink", 4, 0), 0);
    expectFaithfulClone(volumes, volumes.action());
    ASSERT_EQ(::lsetxattr((src + "/tagged").c_str(), "user.colour", "ultramarine", 11, 0), 0);
    expectFaithfulClone(volumes, volumes.action());
    // A value longer than the first reading's buffer, changed in its last byte.
    std::string longValue(9000, 'x');
    ASSERT_EQ(::lsetxattr((src + "/tagged").c_str(), "user.long", longValue.data(),
                          longValue.size(), 0),
              0);
    expectFaithfulClone(volumes, volumes.action());
    longValue.back() = 'y';
    ASSERT_EQ(::lsetxattr((src + "/tagged").c_str(), "user.long", longValue.data(),
                          longValue.size(), 0),
              0);
    expectFaithfulClone(volumes, volumes.action());
}

TEST_F(CloneFidelity, ChangedAclEntriesAreCopied) {
    fs::create_directories(src + "/shared");
    writeFile(src + "/shared/file", "data");
    ASSERT_TRUE(setAcl(src + "/shared/file", "u::rw-,u:65534:r--,g::r--,m::r--,o::r--"));
    ASSERT_TRUE(setAcl(src + "/shared", "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::r-x"));
    volumes.run(volumes.action());

    ASSERT_TRUE(setAcl(src + "/shared/file", "u::rw-,u:65534:rw-,g::r--,m::rw-,o::r--"));
    ASSERT_TRUE(setAcl(src + "/shared", "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x"));
    expectFaithfulClone(volumes, volumes.action());
}

// --- Paths the kernel won't take whole ---

// 600 folders of 20-character names: some 12,600 bytes of path, three times PATH_MAX.
TEST_F(CloneFidelity, TreeDeeperThanPathMaxIsClonedWhole) {
    int folder = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < 600; ++level) {
        char name[32];
        std::snprintf(name, sizeof name, "folder-at-depth-%04d", level);
        ASSERT_EQ(::mkdirat(folder, name, 0755), 0) << level;
        if (level % 100 == 0) {
            int file = ::openat(folder, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_EQ(::write(file, name, 20), 20);
            ::close(file);
        }
        int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(child, 0) << level;
        folder = child;
    }
    int bottom = ::openat(folder, "bottom", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(bottom, "deep", 4), 4);
    ::close(bottom);
    ::close(folder);
    ASSERT_EQ(TreeSnapshot::take(src).items.size(), 600u + 7u + 1u);

    expectFaithfulClone(volumes, volumes.action());
}

// --- Volumes where a desktop mounts disks ---

// Filters and hard-link references are volume-relative: "/skipped" is the folder at the top
// of the source, whatever folder the volume is mounted in.
TEST(CloneUnderMedia, FiltersAndHardLinksUseVolumeRelativePaths) {
    CloneVolumes volumes;
    if (auto why = volumes.mountUnderMedia("ann"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string src = volumes.source;
    const std::string dst = volumes.destination;
    fs::create_directories(src + "/top");
    fs::create_directories(src + "/other");
    fs::create_directories(src + "/skipped/inside");
    writeFile(src + "/top/p", "one file, two names");
    ASSERT_EQ(::link((src + "/top/p").c_str(), (src + "/other/q").c_str()), 0);
    writeFile(src + "/skipped/inside/file", "left out");
    for (int i = 0; i < 4; ++i) {
        writeFile(src + "/pad" + std::to_string(i), "p");
    }
    auto action = volumes.action();
    action.setFilters(
        std::vector<OSLFilter>{OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/skipped")});
    expectFaithfulClone(volumes, action, {"skipped"},
                        [&] { EXPECT_FALSE(fs::exists(dst + "/skipped")); });
}

}  // namespace
