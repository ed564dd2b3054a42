/*
 * Tests the ZRUtils metadata helpers: extended attribute names and copies, inode flags, POSIX
 * access lists, item attributes and the Time Machine marker. Most tests run once on tmpfs and once
 * on ext4, each in a fresh folder that the fixture provides as dir. The local helpers set and read
 * attributes with the l-variants of the system calls, so a symbolic link's own attributes are used
 * rather than its target's. The marker test needs root, and it forks so that a blocked open cannot
 * hang the run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/InodeFlags.h"
#include "services/AttributeListing.h"
#include "services/ZRUtils.h"
#include "support/ScratchFolder.h"
#include "support/ScratchVolume.h"

namespace {

using services::ItemType;
using services::ZRUtils;
using testsupport::ScratchVolume;
using testsupport::VolumeKind;

// Returns the path so a call can create a file and name it at once.
std::string makeFile(const std::string& path, const std::string& contents = "") {
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

void setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // Flags 0 let lsetxattr create the attribute or replace its value.
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

std::string attribute(const std::string& path, const std::string& name) {
    char buffer[4096];
    ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
    return n < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(n));
}

// The text form lists owner, named user, group, mask and other entries. ACL_TYPE_DEFAULT sets a
// folder's inherited list instead of its own.
void setAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = ::acl_from_text(text);
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path;
    ::acl_free(acl);
}

// Each test gets a fresh folder on each kind of file system.
class OnVolume : public testsupport::OnEachVolumeKind {};

INSTANTIATE_TEST_SUITE_P(FileSystems, OnVolume,
                         testing::Values(VolumeKind::Tmpfs, VolumeKind::Ext4),
                         [](const auto& info) { return testsupport::nameOf(info.param); });

TEST_P(OnVolume, NamesAreListedInOrderWithoutAccessLists) {
    auto file = makeFile(dir + "/f");
    // No attributes gives no list at all, not an empty one, and so does a missing path.
    EXPECT_FALSE(ZRUtils::extendedAttributesListName(file));
    EXPECT_FALSE(ZRUtils::extendedAttributesListName(dir + "/absent"));
    setAcl(file, "u::rw-,u:1:r--,g::r--,m::r--,o::---");
    // The access list is stored as a system attribute but is left out of the names.
    EXPECT_FALSE(ZRUtils::extendedAttributesListName(file)) << "an access list is no attribute";
    setAttribute(file, "user.b", "1");
    setAttribute(file, "user.a", "2");
    auto names = ZRUtils::extendedAttributesListName(file);
    ASSERT_TRUE(names);
    // Names come back in the order they were set, unsorted.
    EXPECT_EQ(*names, (std::vector<std::string>{"user.b", "user.a"}));
}

TEST_P(OnVolume, OnlyNamesOtherThanFinderInfoMakeItemsDiffer) {
    auto a = makeFile(dir + "/a");
    auto b = makeFile(dir + "/b");
    EXPECT_FALSE(ZRUtils::areExtendedAttributesDifferent(a, b));
    setAttribute(a, ZRUtils::kFinderInfoName, std::string(32, '\0'));
    // FinderInfo is left out of the comparison, whatever its value.
    EXPECT_FALSE(ZRUtils::areExtendedAttributesDifferent(a, b));
    setAttribute(a, "user.x", "one");
    EXPECT_TRUE(ZRUtils::areExtendedAttributesDifferent(a, b));
    setAttribute(b, "user.x", "two");
    // Only the sets of names are compared, so differing values under the same name still count as
    // equal.
    EXPECT_FALSE(ZRUtils::areExtendedAttributesDifferent(a, b)) << "values are not compared";
    setAttribute(b, ZRUtils::kFinderInfoName, std::string(32, '\1'));
    EXPECT_FALSE(ZRUtils::areExtendedAttributesDifferent(a, b));
    setAttribute(b, "user.y", "");
    EXPECT_TRUE(ZRUtils::areExtendedAttributesDifferent(a, b));
}

TEST_P(OnVolume, CopyMakesTheDestinationEqualWithBinaryValues) {
    auto source = makeFile(dir + "/source");
    auto destination = makeFile(dir + "/destination");
    const std::string binary("\0\xff\x01\0zz\x80", 7);
    setAttribute(source, "user.binary", binary);
    setAttribute(source, ZRUtils::kResourceForkName, std::string(600, '\x7f'));
    setAttribute(destination, "user.stale", "old");
    setAttribute(destination, "user.binary", "other");

    // Makes the destination's attributes match the source's. Extra names are removed, and values
    // are copied byte for byte, including NULs and the 600-byte resource fork.
    ZRUtils::testAndSetExtendedAttributesOfItemAtPath(source, destination);

    EXPECT_EQ(attribute(destination, "user.binary"), binary);
    EXPECT_TRUE(attribute(destination, ZRUtils::kResourceForkName) == std::string(600, '\x7f'));
    EXPECT_EQ(attribute(destination, "user.stale"), "<none>");
    EXPECT_FALSE(ZRUtils::areExtendedAttributesDifferent(source, destination));
}

TEST_P(OnVolume, ResourceForkSurvivesClearingButNotACopyFromABareSource) {
    auto bare = makeFile(dir + "/bare");
    auto item = makeFile(dir + "/item");
    setAttribute(item, ZRUtils::kResourceForkName, "fork");
    setAttribute(item, "user.other", "x");

    // Clearing removes every attribute except the resource fork.
    ZRUtils::clearExtendedAtributesAtPath(item);
    EXPECT_EQ(*ZRUtils::extendedAttributesListName(item),
              std::vector<std::string>{ZRUtils::kResourceForkName});

    // A source with no attributes removes everything from the destination, the resource fork
    // included.
    ZRUtils::testAndSetExtendedAttributesOfItemAtPath(bare, item);
    EXPECT_FALSE(ZRUtils::extendedAttributesListName(item));

    // Missing sides make the copy a no-op.
    setAttribute(item, "user.kept", "1");
    ZRUtils::testAndSetExtendedAttributesOfItemAtPath(dir + "/absent", item);
    EXPECT_EQ(attribute(item, "user.kept"), "1");
}

TEST_P(OnVolume, FlagCopyNeverCarriesTheLock) {
    auto source = makeFile(dir + "/source");
    auto destination = makeFile(dir + "/destination");
    using platform::InodeFlags;
    ASSERT_EQ(InodeFlags::write(source, InodeFlags::kImmutable | InodeFlags::kNoDump), 0);
    EXPECT_EQ(ZRUtils::copyBSDFlags(source, destination), 0);
    // The immutable flag is dropped from the copy, and the other flags are kept.
    EXPECT_EQ(*InodeFlags::read(destination), InodeFlags::kNoDump);

    // A locked destination is unlocked by a copy from an unlocked source.
    ASSERT_EQ(InodeFlags::write(source, InodeFlags::kAppendOnly), 0);
    ASSERT_EQ(InodeFlags::write(destination, InodeFlags::kImmutable), 0);
    EXPECT_EQ(ZRUtils::copyBSDFlags(source, destination), 0);
    EXPECT_EQ(*InodeFlags::read(destination), InodeFlags::kAppendOnly);

    // A link as destination, or no destination: nothing done, success.
    ASSERT_EQ(::symlink(source.c_str(), (dir + "/link").c_str()), 0);
    // The link points at the source, and the source still holding only append-only afterwards
    // shows that the link was not followed.
    EXPECT_EQ(ZRUtils::copyBSDFlags(destination, dir + "/link"), 0);
    EXPECT_EQ(ZRUtils::copyBSDFlags(source, dir + "/absent"), 0);
    EXPECT_EQ(*InodeFlags::read(source), InodeFlags::kAppendOnly);

    ZRUtils::clearBSDFlags(destination);
    EXPECT_EQ(*InodeFlags::read(destination), 0u);
}

TEST_P(OnVolume, ClearingFlagsThroughALinkLeavesItsTargetLocked) {
    auto target = makeFile(dir + "/target");
    ASSERT_EQ(platform::InodeFlags::write(target, platform::InodeFlags::kImmutable), 0);
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link").c_str()), 0);
    ZRUtils::clearBSDFlags(dir + "/link");
    // The flags belong to the link's target, and clearing through the link leaves them in place.
    EXPECT_EQ(*platform::InodeFlags::read(target), platform::InodeFlags::kImmutable);
}

TEST_P(OnVolume, AccessListsAreCopiedClearedAndDetected) {
    auto source = makeFile(dir + "/source");
    auto destination = makeFile(dir + "/destination");
    ::chmod(source.c_str(), 0640);
    EXPECT_FALSE(ZRUtils::fileHasACL(source)) << "mode bits alone are no list";
    // Plain mode bits do not count as a list. With no list on either side, the copy reports false.
    EXPECT_FALSE(ZRUtils::copyACLFromItem(source, destination)) << "neither has one";

    setAcl(source, "u::rw-,u:2:rw-,g::r--,m::rw-,o::---");
    EXPECT_TRUE(ZRUtils::itemHasAcl(source));
    EXPECT_TRUE(ZRUtils::copyACLFromItem(source, destination));
    EXPECT_TRUE(ZRUtils::fileHasACL(destination));

    ZRUtils::clearACL(destination);
    EXPECT_FALSE(ZRUtils::fileHasACL(destination));

    // A source without a list empties the destination's.
    setAcl(destination, "u::rw-,u:3:r--,g::r--,m::r--,o::---");
    auto plain = makeFile(dir + "/plain");
    // Copying from a source with no list still reports true, and the destination's list is
    // emptied.
    EXPECT_TRUE(ZRUtils::copyACLFromItem(plain, destination));
    EXPECT_FALSE(ZRUtils::fileHasACL(destination));
}

TEST_P(OnVolume, FolderWithOnlyADefaultListHasOneAndCopiesIt) {
    std::string folder = dir + "/folder";
    std::string copy = dir + "/copy";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(copy.c_str(), 0755), 0);
    setAcl(folder, "u::rwx,u:4:r-x,g::r-x,m::r-x,o::r-x", ACL_TYPE_DEFAULT);
    // A folder whose only list is a default one still counts as having one, and copies it.
    EXPECT_TRUE(ZRUtils::fileHasACL(folder));
    EXPECT_TRUE(ZRUtils::copyACLFromItem(folder, copy));
    EXPECT_TRUE(ZRUtils::fileHasACL(copy));
    ZRUtils::clearACL(copy);
    EXPECT_FALSE(ZRUtils::fileHasACL(copy));
}

TEST_P(OnVolume, AccessListsAreNeverChangedThroughALink) {
    auto target = makeFile(dir + "/target");
    setAcl(target, "u::rw-,u:5:r--,g::r--,m::r--,o::---");
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link").c_str()), 0);
    ZRUtils::clearACL(dir + "/link");
    EXPECT_TRUE(ZRUtils::fileHasACL(target));
    // Copying onto a link reports false and leaves the target's list as it was.
    EXPECT_FALSE(ZRUtils::copyACLFromItem(makeFile(dir + "/plain"), dir + "/link"));
    EXPECT_TRUE(ZRUtils::fileHasACL(target));
}

TEST_P(OnVolume, AttributeSetCountsTheResourceForkAndKeepsNanoseconds) {
    auto file = makeFile(dir + "/file", "0123456789");
    setAttribute(file, ZRUtils::kResourceForkName, "abcde");
    // The first entry is the access time and the second the modification time, down to the
    // nanosecond.
    timespec times[2] = {{100, 5}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(platform::InodeFlags::write(file, platform::InodeFlags::kAppendOnly), 0);

    auto attributes = ZRUtils::attributesOfItemAtPath(file);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->type, ItemType::Regular);
    // 15 = 10 bytes of data plus 5 bytes of resource fork.
    EXPECT_EQ(attributes->size, 15u);
    EXPECT_TRUE(ZRUtils::itemHasResourceFork(file));
    EXPECT_EQ(attributes->modificationDate.seconds, 1700000000);
    EXPECT_EQ(attributes->modificationDate.nanoseconds, 123456789u);
    // One hard link, and root as owner, because the test process created the file.
    EXPECT_EQ(attributes->referenceCount, 1u);
    EXPECT_EQ(attributes->ownerAccountName(), "root");
    EXPECT_EQ(attributes->fileFlags, platform::InodeFlags::kAppendOnly);

    ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
    auto link = ZRUtils::itemInfosAtPath(dir + "/link");
    ASSERT_TRUE(link.hasAttributes());
    EXPECT_EQ(link.attributes->type, ItemType::SymbolicLink);
    // The link itself is described: its size is the 4 characters of its target, "file".
    EXPECT_EQ(link.attributes->size, 4u);
    EXPECT_FALSE(ZRUtils::itemHasResourceFork(dir + "/link"));

    auto missing = ZRUtils::itemInfosAtPath(dir + "/absent");
    // A missing item keeps its path but has no attributes.
    EXPECT_EQ(missing.path, dir + "/absent");
    EXPECT_FALSE(missing.hasAttributes());
}

TEST_P(OnVolume, NameListTooLongForTheKernelGivesNothingAndNoMessage) {
    if (GetParam() != VolumeKind::Tmpfs) {
        GTEST_SKIP() << "only tmpfs holds that many names on one item";
    }
    auto file = makeFile(dir + "/crowded");
    // Each name is 5 + 190 + 4 characters plus a NUL, so 200 bytes. 400 of them make 80,000 bytes,
    // more than one listing can return.
    for (int i = 0; i < 400; ++i) {
        std::string name = "user." + std::string(190, 'n') + std::to_string(1000 + i);
        ASSERT_EQ(::lsetxattr(file.c_str(), name.c_str(), "x", 1, 0), 0) << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ZRUtils::extendedAttributesListName(file));
    // The failure must be silent, unlike buffer saturation.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AttributeListing, AFullBufferIsSaturationAndGivesNothing) {
    std::vector<char> buffer(ZRUtils::kAttributeBufferSize, 'a');
    testing::internal::CaptureStderr();
    // With both lengths at 100000, the listing counts as saturated. It gives no names and one
    // warning line prefixed by the operation and the path.
    auto names = services::AttributeListing::interpret("+[ZRUtils extendedAttributesListName:]",
                                                       "/v/f", buffer.data(), 100000, 100000);
    EXPECT_FALSE(names);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "+[ZRUtils extendedAttributesListName:]: /v/f: WARNING: Buffer saturation !!!!!!!\n");

    testing::internal::CaptureStderr();
    // A length of -1 gives no names and no message.
    EXPECT_FALSE(services::AttributeListing::interpret("op", "/v/f", buffer.data(), -1, 100000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const char listing[] = "user.a\0\0system.posix_acl_access\0user.b";
    // sizeof includes the final NUL. Empty names and the access list's system name are dropped
    // from the result.
    EXPECT_EQ(services::AttributeListing::split(listing, sizeof listing),
              (std::vector<std::string>{"user.a", "user.b"}));
}

}  // namespace

// The Time Machine marker on a destination volume whose contents a user controls: the user gets
// the marker, never the volume's root, and what was planted under the marker's name is replaced
// without being followed or waited on.
TEST(VolumeMarkers, TheMarkerNotTheFolderGoesToTheUser) {
    // Giving a file to another owner with chown needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    testsupport::ScratchFolder volume;
    testsupport::ScratchFolder elsewhere;
    const std::string flag = volume.path() + "/.com.apple.timemachine.donotpresent";
    const std::string precious = elsewhere.path() + "/precious";
    makeFile(precious, "keep me");
    ASSERT_EQ(::chown(precious.c_str(), 0, 0), 0);
    // Something is planted under the marker's name first: a link to a root-owned file outside the
    // volume.
    ASSERT_EQ(::symlink(precious.c_str(), flag.c_str()), 0);

    ZRUtils::doNotPresentForTimeMachineFlag(volume.path(), 65534, 65534);
    struct stat status {};
    ASSERT_EQ(::lstat(flag.c_str(), &status), 0);
    // The link is replaced by an empty regular file with mode 0644, owned by the given user and
    // group.
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    ASSERT_EQ(::stat(volume.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << "the folder's owner never changes";
    ASSERT_EQ(::stat(precious.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    // The link's target keeps its owner and its 7 bytes, "keep me", so it was not written through.
    EXPECT_EQ(status.st_size, 7);

    // A FIFO under the name: replaced, never opened (opening it for writing would wait).
    ASSERT_EQ(::unlink(flag.c_str()), 0);
    ASSERT_EQ(::mkfifo(flag.c_str(), 0644), 0);
    // The call runs in a child process, because opening a FIFO for writing would block the test
    // itself if the helper did it.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZRUtils::doNotPresentForTimeMachineFlag(volume.path(), 65534, 65534);
        ::_exit(0);
    }
    int waited = 0;
    int childStatus = 0;
    // Polls every 100 ms for up to 600 rounds, 60 seconds, then kills the child and fails the
    // test.
    while (::waitpid(pid, &childStatus, WNOHANG) != pid && waited < 600) {
        ::usleep(100000);
        ++waited;
    }
    if (waited == 600) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the marker waited on a FIFO";
    }
    ASSERT_EQ(::lstat(flag.c_str(), &status), 0);
    // The FIFO is gone, and an empty regular file owned by the given user stands in its place.
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 65534u);
}
