/*
 * Checks, on a tmpfs and an ext4 scratch volume in turn, how VEK_CopyFile locks and unlocks items
 * and tells whether they carry access lists. The fixture gives each test a fresh file holding
 * "data" in the volume's folder. The lock tests set the no-dump flag first, so that unlocking can
 * be shown to leave other inode flags as they were. A second lock test compares change times to
 * show that asking for the current state writes nothing. The access-list test covers plain files,
 * folders with only a default list, links and sockets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "engine/VEK_CopyFile.h"
#include "platform/InodeFlags.h"
#include "support/ScratchVolume.h"

namespace {

using engine::VEK_CopyFile;
using testsupport::ScratchVolume;
using testsupport::VolumeKind;

// An ASSERT failure here returns only from this helper, so the calling test goes on.
void setAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = ::acl_from_text(text);
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path;
    ::acl_free(acl);
}

// lstat reads a link's own change time, not its target's; if the call fails, the zeroed status is
// returned.
struct timespec changeTime(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_ctim;
}

class LockOnVolume : public testsupport::OnEachVolumeKind {
  protected:
    void SetUp() override {
        OnEachVolumeKind::SetUp();
        // A volume kind that cannot be made leaves the test skipped with no folder, so no file is
        // made.
        if (IsSkipped()) {
            return;
        }
        file = dir + "/file";
        std::ofstream(file) << "data";
    }
    std::string file;
};

INSTANTIATE_TEST_SUITE_P(FileSystems, LockOnVolume,
                         testing::Values(VolumeKind::Tmpfs, VolumeKind::Ext4),
                         [](const auto& info) { return testsupport::nameOf(info.param); });

TEST_P(LockOnVolume, LockingRefusesChangesAndUnlockingAllowsThemAgain) {
    ASSERT_EQ(platform::InodeFlags::write(file, platform::InodeFlags::kNoDump), 0);
    EXPECT_FALSE(VEK_CopyFile::isObjectLocked(file));
    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(file, true), VEK_CopyFile::kDone);
    EXPECT_TRUE(VEK_CopyFile::isObjectLocked(file));
    EXPECT_LT(::open(file.c_str(), O_WRONLY), 0) << "a locked file takes no writes";
    EXPECT_NE(::unlink(file.c_str()), 0);

    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(file, false), VEK_CopyFile::kDone);
    EXPECT_FALSE(VEK_CopyFile::isObjectLocked(file));
    EXPECT_EQ(*platform::InodeFlags::read(file), platform::InodeFlags::kNoDump)
        << "other flags are left as they were";
    int fd = ::open(file.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_P(LockOnVolume, RequestingTheCurrentStateWritesNothing) {
    // The 10 ms pause lets a real write show up as a later change time than the one read before.
    auto before = changeTime(file);
    ::usleep(10000);
    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(file, false), VEK_CopyFile::kDone);
    auto after = changeTime(file);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);
}

TEST_P(LockOnVolume, AbsentItemsAndLinks) {
    const std::string absent = dir + "/absent";
    EXPECT_FALSE(VEK_CopyFile::isObjectLocked(absent));
    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(absent, true), VEK_CopyFile::kNotFound);
    EXPECT_FALSE(VEK_CopyFile::fileHasACL(absent));

    // A link has no lock of its own, and locking one never locks its target.
    const std::string link = dir + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    // The link is already unlocked, so asking for that state is done without writing, while
    // locking it fails.
    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(link, false), VEK_CopyFile::kDone);
    EXPECT_EQ(VEK_CopyFile::modifyObjectLocked(link, true), VEK_CopyFile::kCannotWrite);
    EXPECT_FALSE(VEK_CopyFile::isObjectLocked(file));
}

TEST_P(LockOnVolume, AccessListPresenceOnlyForFilesAndFolders) {
    EXPECT_FALSE(VEK_CopyFile::fileHasACL(file)) << "mode bits alone";
    setAcl(file, "u::rw-,u:7:r--,g::r--,m::r--,o::---");
    EXPECT_TRUE(VEK_CopyFile::fileHasACL(file));

    const std::string folder = dir + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_FALSE(VEK_CopyFile::fileHasACL(folder));
    setAcl(folder, "u::rwx,u:7:r-x,g::r-x,m::r-x,o::r-x", ACL_TYPE_DEFAULT);
    EXPECT_TRUE(VEK_CopyFile::fileHasACL(folder)) << "a default list alone counts";

    const std::string link = dir + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(VEK_CopyFile::fileHasACL(link));

    const std::string socketPath = dir + "/socket";
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most one byte less than the field is copied, so the path
    // always ends in a zero.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    // Even with a list set on it, a socket is neither file nor folder and must not count.
    setAcl(socketPath, "u::rw-,u:7:r--,g::r--,m::r--,o::---");
    EXPECT_FALSE(VEK_CopyFile::fileHasACL(socketPath));
}

}  // namespace
