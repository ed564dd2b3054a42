/*
 * Runs the built disk-image tool as a child process, with the argument lists its callers use,
 * against a tmpfs share and a tmpfs laid over /Volumes, all inside the test's own mount namespace.
 * SetUpTestSuite decides once, in the static _why, whether the suite can run at all. Every test
 * then either skips with that reason or gets a fresh share from SetUp. TearDown lazily unmounts
 * whatever is left in /Volumes and the share, then checks that no loop device is still backed from
 * the scratch folder. The tests judge the tool by exit status, error text, what lies on the share
 * and what ends up mounted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/AccessControlList.h"
#include "platform/InodeFlags.h"
#include "platform/PropertyList.h"
#include "support/LoopDevices.h"
#include "support/MountNamespace.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"
#include "tools/diskimage/DiskImageBundle.h"
#include "tools/diskimage/DiskImageInfo.h"

// The built tool, run as the callers run it, on a tmpfs "share", its volumes mounted on a
// tmpfs laid over /Volumes; all of it in the test's own mount namespace.

namespace diskimage {
namespace {

using testsupport::loopsBackedFrom;
using testsupport::noLoopsBackedFrom;

namespace fs = std::filesystem;
using testsupport::ProgramOutcome;

// statfs reports this value in f_type for ext4; the attached volume's f_type is compared with it.
constexpr long kExt4Magic = 0xEF53;

// Puts the tool's path in front, so each helper passes only the tool's own arguments.
ProgramOutcome tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREL_HDIUTIL_PATH);
    return testsupport::runProgram(arguments, 60);
}

// The group is always 80 and the owner defaults to root. `overwrite` adds -ov, and leaving it out
// protects an existing bundle.
ProgramOutcome create(const std::string& path, const std::string& name, int megabytes,
                      bool overwrite = true, const std::string& uid = "0") {
    std::vector<std::string> arguments{"create", "-quiet"};
    if (overwrite) {
        arguments.push_back("-ov");
    }
    arguments.insert(arguments.end(),
                     {"-uid", uid, "-gid", "80", "-type", "SPARSEBUNDLE", "-megabytes",
                      std::to_string(megabytes), "-volname", name, "-fs", "HFS+", path});
    return tool(arguments);
}

ProgramOutcome attach(const std::string& image) {
    return tool({"attach", "-noverify", "-owners", "on", image});
}

ProgramOutcome detach(const std::string& mountPoint, bool force = true) {
    std::vector<std::string> arguments{"detach", "-quiet", mountPoint};
    if (force) {
        arguments.push_back("-force");
    }
    return tool(arguments);
}

// lstat keeps a symbolic link from passing as a folder; a mount root differs in device from its
// parent folder.
bool isMountRoot(const std::string& path) {
    struct stat item {
    }, parent{};
    return ::lstat(path.c_str(), &item) == 0 && S_ISDIR(item.st_mode) &&
           ::stat(fs::path(path).parent_path().c_str(), &parent) == 0 &&
           item.st_dev != parent.st_dev;
}

class DiskImageTool : public testing::Test {
  protected:
    // Runs once for the whole suite. Each later check runs only while _why is still empty, so the
    // first reason found is the one every test skips with.
    static void SetUpTestSuite() {
        _why = testsupport::enterPrivateMountNamespace();
        if (_why.empty() && !fs::exists("/sbin/mkfs.ext4") && !fs::exists("/usr/sbin/mkfs.ext4")) {
            _why = "mkfs.ext4 is missing";
        }
        if (_why.empty() && !fs::exists("/dev/loop-control")) {
            _why = "no loop devices here";
        }
        std::error_code ignored;
        // The folder is made even when the suite will be skipped; any error, such as the folder
        // already existing, is ignored.
        fs::create_directory("/Volumes", ignored);
        if (_why.empty() && ::mount("ostrel-volumes", "/Volumes", "tmpfs", 0, "mode=0755") != 0) {
            _why = "cannot mount a tmpfs over /Volumes";
        }
    }

    void SetUp() override {
        if (!_why.empty()) {
            GTEST_SKIP() << _why;
        }
        mountShare(128);
    }

    void TearDown() override {
        if (!_why.empty()) {
            return;
        }
        // MNT_DETACH unmounts at once even when the volume is busy, so a failed test cannot leave
        // a volume that blocks the next one.
        for (const auto& entry : fs::directory_iterator("/Volumes")) {
            ::umount2(entry.path().c_str(), MNT_DETACH);
        }
        ::umount2(_share.c_str(), MNT_DETACH);
        // This is checked after every volume and the share are unmounted; any loop device still
        // backed from the scratch folder was left by the tool.
        EXPECT_TRUE(noLoopsBackedFrom(_scratch.path())) << "a loop device was left over";
    }

    // Lays a fresh tmpfs of that many megabytes over the share.
    void mountShare(int megabytes) {
        // Any tmpfs already over the share is dropped first, so a test can call this again for a
        // smaller share. When nothing is mounted, that unmount just fails, unchecked.
        _share = _scratch.path() + "/share";
        fs::create_directories(_share);
        ::umount2(_share.c_str(), MNT_DETACH);
        std::string options = "mode=0755,size=" + std::to_string(megabytes) + "m";
        ASSERT_EQ(::mount("ostrel-share", _share.c_str(), "tmpfs", 0, options.c_str()), 0);
    }

    std::string image(const std::string& name) const { return _share + "/" + name; }
    std::string bundle(const std::string& name) const { return image(name) + ".sparsebundle"; }

    // The tool's Info.plist is read in whatever format it has, written back as XML and parsed by
    // DiskImageInfo::fromBytes; a failure at any step gives nullopt.
    std::optional<DiskImageInfo> infoOf(const std::string& name) const {
        auto bytes = platform::PropertyList::readFile(bundle(name) + "/Info.plist");
        auto serialized =
            bytes ? platform::PropertyList::serialize(*bytes, platform::PropertyList::Format::Xml)
                  : std::nullopt;
        std::string why;
        return serialized ? DiskImageInfo::fromBytes(*serialized, &why) : std::nullopt;
    }

    testsupport::ScratchFolder _scratch;
    std::string _share;
    static inline std::string _why;
};

TEST_F(DiskImageTool, CreatesASparseImageDescribedByItsInfo) {
    // This is a 1024 MiB image, so the image file must show 1073741824 bytes while having fewer
    // than 8 MiB allocated.
    ProgramOutcome made = create(image("Backup of Disk"), "Backup of Disk", 1024, true, "1234");
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_TRUE(made.errors.empty()) << made.errors;

    auto info = infoOf("Backup of Disk");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sizeBytes, 1024ull << 20);
    EXPECT_EQ(info->volumeName, "Backup of Disk");

    struct stat file {
    }, folder{};
    ASSERT_EQ(::stat((bundle("Backup of Disk") + "/image").c_str(), &file), 0);
    ASSERT_EQ(::stat(bundle("Backup of Disk").c_str(), &folder), 0);
    EXPECT_EQ(file.st_size, 1024l << 20);
    // st_blocks counts 512-byte units, hence the multiplication.
    EXPECT_LT(file.st_blocks * 512, 8l << 20) << "the image is not sparse";
    EXPECT_EQ(file.st_mode & 07777, 0600u) << "the image holds a whole volume: owner only";
    // No hidden work folder is left beside the image.
    EXPECT_EQ(std::distance(fs::directory_iterator(_share), fs::directory_iterator()), 1);
}

TEST_F(DiskImageTool, AttachMountsAVolumeThatKeepsWhatAClonesNeeds) {
    // The volume is ext4 even though create asked for HFS+. Its root belongs to the -uid and to
    // the group that 80 maps to.
    ASSERT_EQ(create(image("Clone"), "Clone", 256, true, "1234").status, 0);
    ProgramOutcome attached = attach(bundle("Clone"));
    ASSERT_EQ(attached.status, 0) << attached.errors;
    const std::string volume = "/Volumes/Clone";
    ASSERT_TRUE(isMountRoot(volume));
    struct statfs fileSystem {};
    ASSERT_EQ(::statfs(volume.c_str(), &fileSystem), 0);
    EXPECT_EQ(fileSystem.f_type, kExt4Magic);
    struct stat root {};
    ASSERT_EQ(::stat(volume.c_str(), &root), 0);
    EXPECT_EQ(root.st_uid, 1234u);
    EXPECT_EQ(root.st_gid, DiskImageBundle::administratorsGroupFor(80));

    // An attribute, an access list, an inode flag, a nanosecond date and a hard link.
    const std::string file = volume + "/file";
    std::ofstream(file) << "data";
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.FinderInfo", "0123456789", 10, 0), 0);
    acl_t acl = ::acl_from_text("u::rw-,u:1234:r--,g::r--,m::r--,o::---");
    ASSERT_EQ(::acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl), 0);
    ::acl_free(acl);
    ASSERT_EQ(platform::InodeFlags::write(file, platform::InodeFlags::kNoDump), 0);
    // utimensat takes the access date first and then the modification date, so 987654321 is the
    // modification nanoseconds checked after the remount.
    timespec dates[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), dates, 0), 0);
    ASSERT_EQ(::link(file.c_str(), (volume + "/link").c_str()), 0);

    // Asked again, the tool answers the volume that is there.
    ProgramOutcome again = attach(bundle("Clone"));
    // A second attach of an image that is already mounted still exits with 0.
    EXPECT_EQ(again.status, 0) << again.errors;

    ProgramOutcome detached = detach(volume);
    ASSERT_EQ(detached.status, 0) << detached.errors;
    EXPECT_FALSE(fs::exists(volume)) << "the mount point folder attach made stays";
    EXPECT_TRUE(noLoopsBackedFrom(_scratch.path()));

    // Everything is still there once the image comes back.
    ASSERT_EQ(attach(bundle("Clone")).status, 0);
    char value[16] = {};
    // The attribute was written with 10 bytes, so getxattr returns 10 into the 16-byte buffer.
    EXPECT_EQ(::getxattr(file.c_str(), "user.com.apple.FinderInfo", value, sizeof value), 10);
    EXPECT_TRUE(platform::AccessControlList::hasExtended(file));
    EXPECT_EQ(platform::InodeFlags::read(file), platform::InodeFlags::kNoDump);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654321);
    // Two names for one inode: the hard link survived the detach and the new attach.
    EXPECT_EQ(status.st_nlink, 2u);
    platform::InodeFlags::write(file, 0);
    EXPECT_EQ(detach(volume).status, 0);
}

TEST_F(DiskImageTool, OverwriteReplacesAndItsAbsenceProtects) {
    // Without -ov, create refuses with status 7 and leaves the first bundle's description
    // untouched.
    ASSERT_EQ(create(image("Backup"), "First", 64).status, 0);
    ProgramOutcome refused = create(image("Backup"), "Second", 64, false);
    EXPECT_EQ(refused.status, 7);
    EXPECT_NE(refused.errors.find("already exists"), std::string::npos) << refused.errors;
    EXPECT_EQ(infoOf("Backup")->volumeName, "First");

    // With -ov, the new bundle replaces the old one under the same name, and only one entry stays
    // on the share.
    ASSERT_EQ(create(image("Backup"), "Second", 128).status, 0);
    EXPECT_EQ(infoOf("Backup")->volumeName, "Second");
    EXPECT_EQ(infoOf("Backup")->sizeBytes, 128ull << 20);
    EXPECT_EQ(std::distance(fs::directory_iterator(_share), fs::directory_iterator()), 1);
    ASSERT_EQ(attach(bundle("Backup")).status, 0);
    // The mount point follows the volume name, not the bundle's file name.
    EXPECT_TRUE(isMountRoot("/Volumes/Second"));
    EXPECT_EQ(detach("/Volumes/Second").status, 0);
}

TEST_F(DiskImageTool, DamagedOrSwappedImagesAreRefusedUntouched) {
    ASSERT_EQ(create(image("Backup"), "Backup", 64).status, 0);
    const std::string info = bundle("Backup") + "/Info.plist";
    fs::rename(info, info + ".good");
    // A truncated property list takes the place of Info.plist.
    std::ofstream(info) << "<plist><dict><key>size</key>";
    ProgramOutcome damaged = attach(bundle("Backup"));
    EXPECT_EQ(damaged.status, 3);
    EXPECT_NE(damaged.errors.find("is damaged: Info.plist is not a readable property list"),
              std::string::npos)
        << damaged.errors;
    // The error output must be exactly one line.
    EXPECT_EQ(std::count(damaged.errors.begin(), damaged.errors.end(), '\n'), 1);

    // A link in place of the description or of the image is not followed.
    fs::remove(info);
    fs::create_symlink(info + ".good", info);
    // A symbolic link to the good description is refused with status 3, the same as damage.
    EXPECT_EQ(attach(bundle("Backup")).status, 3);
    fs::remove(info);
    fs::rename(info + ".good", info);
    const std::string file = bundle("Backup") + "/image";
    fs::rename(file, file + ".real");
    fs::create_symlink(file + ".real", file);
    ProgramOutcome linked = attach(bundle("Backup"));
    EXPECT_EQ(linked.status, 3);
    EXPECT_NE(linked.errors.find("not a regular file"), std::string::npos) << linked.errors;
    // Nor is a link given as the image itself.
    fs::remove(file);
    fs::rename(file + ".real", file);
    fs::create_symlink(bundle("Backup"), image("Shortcut.sparsebundle"));
    // A link given as the bundle itself, like a bundle that is missing, fails with status 2.
    EXPECT_EQ(attach(image("Shortcut.sparsebundle")).status, 2);
    EXPECT_EQ(attach(image("Absent.sparsebundle")).status, 2);

    // None of the refusals left a loop device or a mount point behind.
    EXPECT_TRUE(loopsBackedFrom(_scratch.path()).empty());
    EXPECT_TRUE(fs::is_empty("/Volumes"));
    EXPECT_EQ(attach(bundle("Backup")).status, 0) << "the image itself is unharmed";
    EXPECT_EQ(detach("/Volumes/Backup").status, 0);
}

TEST_F(DiskImageTool, NotEnoughSpaceOnTheShareIsRefusedBeforeAnythingIsWritten) {
    // The share is remounted at 16 MiB. A 4096 MiB image must be refused with status 6, and
    // nothing may be left on the share.
    mountShare(16);
    ProgramOutcome refused = create(image("Big"), "Big", 4096);
    EXPECT_EQ(refused.status, 6);
    EXPECT_NE(refused.errors.find("not enough space"), std::string::npos) << refused.errors;
    EXPECT_TRUE(fs::is_empty(_share));
}

TEST_F(DiskImageTool, ATakenMountPointIsRefusedAndOnlyImageVolumesAreDetached) {
    ASSERT_EQ(create(image("Backup"), "Backup", 64).status, 0);
    // A mount point folder that already holds a file gives status 5, and the file is kept.
    fs::create_directory("/Volumes/Backup");
    std::ofstream("/Volumes/Backup/someone's file") << "x";
    ProgramOutcome taken = attach(bundle("Backup"));
    EXPECT_EQ(taken.status, 5);
    EXPECT_TRUE(fs::exists("/Volumes/Backup/someone's file"));
    fs::remove_all("/Volumes/Backup");

    fs::create_directory("/Volumes/Backup");
    // A folder that is already a mount also gives 5. detach must refuse this foreign volume, /etc,
    // and a path climbing out of /Volumes, each with status 2.
    ASSERT_EQ(::mount("other", "/Volumes/Backup", "tmpfs", 0, nullptr), 0);
    EXPECT_EQ(attach(bundle("Backup")).status, 5);
    // A volume that is not a disk image's stays where it is.
    EXPECT_EQ(detach("/Volumes/Backup").status, 2);
    EXPECT_TRUE(isMountRoot("/Volumes/Backup"));
    EXPECT_EQ(detach("/etc").status, 2);
    EXPECT_EQ(detach("/Volumes/../etc").status, 2);
    ::umount2("/Volumes/Backup", MNT_DETACH);
    fs::remove("/Volumes/Backup");
    EXPECT_TRUE(loopsBackedFrom(_scratch.path()).empty());
}

TEST_F(DiskImageTool, ABusyVolumeIsDetachedOnlyWhenForcedAndThenLazily) {
    ASSERT_EQ(create(image("Backup"), "Backup", 64).status, 0);
    ASSERT_EQ(attach(bundle("Backup")).status, 0);
    // A file held open keeps the volume busy.
    int open = ::open("/Volumes/Backup/held", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(open, 0);
    // Without -force the detach fails with status 9 and the volume stays mounted.
    ProgramOutcome busy = detach("/Volumes/Backup", false);
    EXPECT_EQ(busy.status, 9);
    EXPECT_TRUE(isMountRoot("/Volumes/Backup"));

    // With -force the mount point goes at once, but one loop device remains until the held file is
    // closed.
    EXPECT_EQ(detach("/Volumes/Backup").status, 0);
    EXPECT_FALSE(fs::exists("/Volumes/Backup"));
    EXPECT_EQ(loopsBackedFrom(_scratch.path()).size(), 1u) << "the held file system goes last";
    ::close(open);
    EXPECT_TRUE(noLoopsBackedFrom(_scratch.path()));
}

}  // namespace
}  // namespace diskimage
