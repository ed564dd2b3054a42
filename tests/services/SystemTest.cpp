/*
 * Checks reading a system's version from a volume, blessing a volume through the bless tool,
 * turning the ignore-ownership setting on and off through osascript, and working out the partition
 * scheme and bootability of a volume. makeSystem lays out the folders, the optional kernel file
 * and the version plist that together count as a system. The Blessing fixture mounts a tmpfs in a
 * private namespace so that the volume root is a real mount point, and its tests then compare the
 * requests kept by a RecordingTaskRunner. The Bootability test builds disk images with mkfs.ext4,
 * writes an MBR over them and, on one of them, a GPT, then loop-mounts each one and checks the
 * scheme reported. Tests that cannot mount skip.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/PropertyList.h"
#include "platform/Task.h"
#include "services/VEK_FilesUtils.h"
#include "services/ZRUtils.h"
#include "support/ScratchVolume.h"

namespace {

using platform::RecordingTaskRunner;
using platform::ScopedTaskRunner;
using services::VEK_FilesUtils;
using services::ZRUtils;
using testsupport::ScratchFolder;

// Appended to a volume root, never used on its own.
const std::string kCoreServices = "/System/Library/CoreServices";

// With kernel false or productVersion null, that part is left out, which lets tests build volumes
// that are incomplete systems. create_directories also builds the parents of nested volumes.
void makeSystem(const std::string& volume, bool kernel, const char* productVersion) {
    std::filesystem::create_directories(volume + kCoreServices);
    if (kernel) {
        std::ofstream(volume + "/mach_kernel") << "";
    }
    if (productVersion != nullptr) {
        platform::PropertyList::writeFile(
            volume + kCoreServices + "/SystemVersion.plist",
            platform::Value(platform::Dictionary{{"ProductUserVisibleVersion", "10"},
                                                 {"ProductVersion", productVersion}}),
            platform::PropertyList::Format::Xml);
    }
}

TEST(SystemOnVolume, VersionSourcesAndSystemPresence) {
    ScratchFolder volume;
    std::filesystem::create_directories(volume.path() + kCoreServices);
    // A CoreServices folder alone, with no version plist and no kernel file, is not a system.
    EXPECT_FALSE(VEK_FilesUtils::volumeContainsASystem(volume.path()));
    EXPECT_FALSE(ZRUtils::versionOfOSOnVolumeHuman(volume.path()));

    // Even without the kernel file, the version plist is enough for the volume to count as a
    // system.
    makeSystem(volume.path(), false, "10.6.8");
    EXPECT_TRUE(VEK_FilesUtils::volumeContainsASystem(volume.path()));
    EXPECT_EQ(ZRUtils::versionOfOSOnVolumeHuman(volume.path()), "10.6.8")
        << "a version without a dot is skipped";
}

// A volume whose root is a mount point, so that blessing can find it among the mounts.
class Blessing : public testing::Test {
  protected:
    // The string form returns the reason for failure, so an empty string means the namespace was
    // entered.
    void SetUp() override {
        if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
            GTEST_SKIP() << "cannot mount: " << why;
        }
        volume = folder.path() + "/OstrelBlessTest";
        ::mkdir(volume.c_str(), 0755);
        ASSERT_EQ(::mount("bless-test", volume.c_str(), "tmpfs", 0, nullptr), 0);
        // TearDown unmounts only when this point was reached, because a skipped or failed SetUp
        // mounted nothing.
        mounted = true;
        makeSystem(volume, true, "10.9.5");
    }
    void TearDown() override {
        if (mounted) {
            ::umount2(volume.c_str(), MNT_DETACH);
        }
    }
    // Each call gets a fresh recorder, so the requests of one call never mix with another's, and
    // the scoped runner is put back when the call returns. The outcome is passed back through
    // result.
    std::vector<platform::TaskRequest> bless(const std::optional<std::string>& arch, bool* result) {
        auto recorder = std::make_shared<RecordingTaskRunner>(
            std::vector<std::string>{"/usr/sbin/bless", "/usr/bin/osascript"});
        ScopedTaskRunner scope(recorder);
        *result = VEK_FilesUtils::blessOSXVolume(volume, arch);
        return recorder->requests();
    }
    ScratchFolder folder;
    std::string volume;
    bool mounted = false;
};

TEST_F(Blessing, CommandLinesPerArchitecture) {
    bool result = false;
    // For i386, bless gets --folder with CoreServices and --bootefi with its boot.efi.
    auto requests = bless("i386", &result);
    EXPECT_TRUE(result);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, "/usr/sbin/bless");
    const std::vector<std::string> i386 = {"--folder", volume + kCoreServices, "--bootefi",
                                           volume + kCoreServices + "/boot.efi"};
    EXPECT_EQ(requests[0].arguments, i386);

    // Without an architecture, both boot files are passed: the EFI pair and then --bootinfo.
    requests = bless(std::nullopt, &result);
    ASSERT_EQ(requests.size(), 1u);
    auto all = i386;
    all.insert(all.end(), {"--bootinfo", volume + "/usr/standalone/ppc/bootx.bootinfo"});
    EXPECT_EQ(requests[0].arguments, all);

    requests = bless("ppc", &result);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].arguments, i386) << "from 10.5 on ppc uses the EFI form";

    testing::internal::CaptureStderr();
    // An unknown architecture is logged between dashes, the call returns false, and nothing is
    // run.
    requests = bless("sparc", &result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "blessOSXVolume: unknown arch: --sparc--\n");
    EXPECT_FALSE(result);
    EXPECT_TRUE(requests.empty());
}

TEST_F(Blessing, OldSystemsUseTheirOwnBootFiles) {
    // Setting OSTREL_SYSTEM_VERSION to 10.4.11 is what switches blessOSXVolume to the old boot
    // files, even though the volume's plist says 10.9.5.
    const char* old = std::getenv("OSTREL_SYSTEM_VERSION");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("OSTREL_SYSTEM_VERSION", "10.4.11", 1);
    bool result = false;
    auto ppc = bless("ppc", &result);
    auto i386 = bless("i386", &result);
    // The variable is restored before any ASSERT, so a failed assertion cannot leave it set for
    // later tests.
    saved ? ::setenv("OSTREL_SYSTEM_VERSION", saved->c_str(), 1)
          : ::unsetenv("OSTREL_SYSTEM_VERSION");
    ASSERT_EQ(ppc.size(), 1u);
    EXPECT_EQ(ppc[0].arguments,
              (std::vector<std::string>{"--folder", volume + kCoreServices, "--bootinfo",
                                        volume + "/usr/standalone/ppc/bootx.bootinfo"}));
    ASSERT_EQ(i386.size(), 1u);
    // arguments[3] is the --bootefi value, which for the old system comes from
    // /usr/standalone/i386.
    EXPECT_EQ(i386[0].arguments[3], volume + "/usr/standalone/i386/boot.efi");
}

TEST_F(Blessing, SubFoldersAndMissingSystemsOrToolsRunNothing) {
    // Nested holds a full system but is not a mount point, so it is refused with the "sub folder"
    // message.
    std::string sub = volume + "/Nested";
    makeSystem(sub, true, nullptr);
    auto recorder =
        std::make_shared<RecordingTaskRunner>(std::vector<std::string>{"/usr/sbin/bless"});
    {
        ScopedTaskRunner scope(recorder);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(VEK_FilesUtils::blessOSXVolume(sub, "i386"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Trying to bless a sub folder... ignore\n");
        ::unlink((volume + "/mach_kernel").c_str());
        // A volume root without mach_kernel is refused as well.
        EXPECT_FALSE(VEK_FilesUtils::blessOSXVolume(volume, "i386"));
    }
    EXPECT_TRUE(recorder->requests().empty());

    std::ofstream(volume + "/mach_kernel") << "";
    // A recorder with no tools reports bless as absent: the call still returns true and logs "not
    // present", and nothing is run.
    auto absent = std::make_shared<RecordingTaskRunner>();
    ScopedTaskRunner scope(absent);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VEK_FilesUtils::blessOSXVolume(volume, "i386"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not present"), std::string::npos);
    EXPECT_TRUE(absent->requests().empty());
}

TEST_F(Blessing, IgnoreOwnershipPassesTheVolumeNameAsAnArgument) {
    auto recorder =
        std::make_shared<RecordingTaskRunner>(std::vector<std::string>{"/usr/bin/osascript"});
    ScopedTaskRunner scope(recorder);
    // The expected answers are true for the root and false for the fresh tmpfs.
    EXPECT_TRUE(VEK_FilesUtils::doesVolumeIgnorePermissions("/"));
    EXPECT_FALSE(VEK_FilesUtils::doesVolumeIgnorePermissions(volume));
    // Each of these needs no change, because it is the root, the value is already in place, or the
    // path is not a volume root. All return true without a request.
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(false, "/"));
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(false, volume)) << "already the setting";
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, volume + "/System")) << "not a root";
    EXPECT_TRUE(recorder->requests().empty());

    // A hostile name ends up as one argument of the script, never as script text. The
    // volumes folder is covered by a private tmpfs, so the real one is not touched.
    if (!std::filesystem::is_directory("/Volumes")) {
        GTEST_SKIP() << "no /Volumes folder to mount over";
    }
    // This mount sits inside the namespace SetUp entered, so the host's /Volumes is hidden rather
    // than changed.
    ASSERT_EQ(::mount("volumes", "/Volumes", "tmpfs", 0, nullptr), 0);
    // The name is full of quotes, and it has to reach osascript as a single argument.
    const std::string name = "x\" to true' -e 'do shell script \"id";
    const std::string hostile = "/Volumes/" + name;
    ::mkdir(hostile.c_str(), 0755);
    ASSERT_EQ(::mount("hostile", hostile.c_str(), "tmpfs", 0, nullptr), 0);
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, hostile));
    ::umount2(hostile.c_str(), MNT_DETACH);
    ::umount2("/Volumes", MNT_DETACH);
    ASSERT_EQ(recorder->requests().size(), 1u);
    const auto request = recorder->requests()[0];
    EXPECT_EQ(request.program, "/usr/bin/osascript");
    ASSERT_FALSE(request.arguments.empty());
    // The name arrives verbatim as the last argument.
    EXPECT_EQ(request.arguments.back(), name);
    // None of the arguments before the name carries any of the text from inside it.
    for (std::size_t i = 0; i + 1 < request.arguments.size(); ++i) {
        EXPECT_EQ(request.arguments[i].find("shell script"), std::string::npos) << i;
    }
    // The environment is cut down to USER and a fixed PATH.
    EXPECT_EQ(request.environment,
              (std::vector<std::string>{"USER=root", "PATH=/usr/bin:/bin:/opt/bin"}));
}

// A volume under a user's volumes folder is the disk named by its mount point, and the
// request runs as the user who started the run, never as the root the runner holds in every
// user id; a user the account database does not know is not trusted.
TEST_F(Blessing, IgnoreOwnershipNamesTheMountPointAndRunsAsTheInvokingUser) {
    auto recorder =
        std::make_shared<RecordingTaskRunner>(std::vector<std::string>{"/usr/bin/osascript"});
    ScopedTaskRunner scope(recorder);
    // Private tmpfs over /run and /media, so that the real folders are not touched.
    ASSERT_EQ(::mount("run", "/run", "tmpfs", 0, "mode=0755"), 0);
    const bool media = std::filesystem::is_directory("/media") &&
                       ::mount("media", "/media", "tmpfs", 0, "mode=0755") == 0;
    const std::vector<std::string> volumes = {"/run/media/ann/Backup", "/media/ann/Photos"};
    std::vector<std::string> mounted;
    for (const std::string& path : volumes) {
        if (path.rfind("/media/", 0) == 0 && !media) {
            continue;
        }
        std::filesystem::create_directories(path);
        ASSERT_EQ(::mount("volume", path.c_str(), "tmpfs", 0, nullptr), 0) << path;
        mounted.push_back(path);
    }
    const char* saved = std::getenv("PKEXEC_UID");
    const std::string previous = saved ? saved : "";
    struct Run {
        std::string path;
        const char* invoking;  // PKEXEC_UID, nullptr for none
    };
    // The cases are a trailing slash with a known uid, a uid that the account database does not
    // know, a uid followed by a space, and no PKEXEC_UID at all.
    const std::vector<Run> runs = {{"/run/media/ann/Backup/", "65534"},
                                   {"/media/ann/Photos", "4000000000"},
                                   {"/run/media/ann/Backup", "65534 "},
                                   {"/run/media/ann/Backup", nullptr}};
    for (const Run& run : runs) {
        if (run.invoking) {
            ::setenv("PKEXEC_UID", run.invoking, 1);
        } else {
            ::unsetenv("PKEXEC_UID");
        }
        if (run.path.rfind("/media/", 0) == 0 && !media) {
            continue;
        }
        EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, run.path)) << run.path;
    }
    // The ".." makes the path lead elsewhere, so no disk is named: the call returns true and makes
    // no request.
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, "/run/media/ann/Backup/../Photos"))
        << "a path that leads elsewhere names no disk";
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, "")) << "no volume, nothing to ask";
    // The explicit uid argument is the fifth request, and it is checked last.
    EXPECT_TRUE(VEK_FilesUtils::setIgnorePermissions(true, "/run/media/ann/Backup", 65534));
    if (saved) {
        ::setenv("PKEXEC_UID", previous.c_str(), 1);
    } else {
        ::unsetenv("PKEXEC_UID");
    }
    // The volumes come off before the /media and /run tmpfs they sit in.
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) {
        ::umount2(it->c_str(), MNT_DETACH);
    }
    if (media) {
        ::umount2("/media", MNT_DETACH);
    }
    ::umount2("/run", MNT_DETACH);

    const auto& requests = recorder->requests();
    ASSERT_EQ(requests.size(), media ? 5u : 4u);
    std::size_t i = 0;
    // The requests are walked in the order they were made, which follows the order of runs, with
    // skipped runs leaving no gap.
    auto next = [&] { return requests[i++]; };
    const std::vector<std::string> asNobody = {"USER=nobody", "PATH=/usr/bin:/bin:/opt/bin"};
    const std::vector<std::string> asRoot = {"USER=root", "PATH=/usr/bin:/bin:/opt/bin"};

    auto request = next();
    // For "/run/media/ann/Backup/" the name is "Backup", the last component of the mount point,
    // not "ann" and not the empty text after the slash.
    EXPECT_EQ(request.arguments.back(), "Backup") << "the mount point's name, not the user's";
    // 65534 is in the account database and resolves to nobody, which gives USER=nobody.
    EXPECT_EQ(request.userId, std::optional<uid_t>(65534)) << "the invoking user, known";
    EXPECT_EQ(request.environment, asNobody);
    if (media) {
        request = next();
        EXPECT_EQ(request.arguments.back(), "Photos");
        EXPECT_EQ(request.userId, std::nullopt) << "an unknown user is not trusted";
        EXPECT_EQ(request.environment, asRoot);
    }
    request = next();
    EXPECT_EQ(request.userId, std::nullopt) << "a number with trailing text is not a user";
    request = next();
    EXPECT_EQ(request.userId, std::nullopt) << "without PKEXEC_UID, the real user: root here";
    EXPECT_EQ(request.environment, asRoot);
    request = next();
    EXPECT_EQ(request.arguments.back(), "Backup");
    EXPECT_EQ(request.userId, std::optional<uid_t>(65534)) << "the user given";
    EXPECT_EQ(request.environment, asNobody);
}

// An ext4 image whose first sectors also hold a partition table, loop-mounted whole.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    // A bitwise reflected CRC-32 with all-ones start and final inversion, as the GPT header fields
    // need. The expression 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
    // so the polynomial is applied without a branch. An empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

template <typename T>
void put(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);  // little-endian machine
}

// Writes 66 bytes at offset 446, the four partition entries and the 0x55AA signature, so the ext4
// boot area before them stays untouched. With gpt true, it also writes a GPT header into sector 1
// and entries near the end of the image.
void writePartitionTable(const std::string& image, bool gpt, std::uint64_t sectors) {
    std::vector<std::uint8_t> mbr(512, 0);
    // Only the first MBR entry is filled in: it starts at sector 1 and covers sectors - 1, which
    // is 49151 for a 24 MiB image.
    mbr[446 + 4] = gpt ? 0xEE : 0x83;
    put<std::uint32_t>(mbr, 446 + 8, 1);
    put<std::uint32_t>(mbr, 446 + 12, static_cast<std::uint32_t>(sectors - 1));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    int fd = ::open(image.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, mbr.data(), 446 + 64 + 2 - 446, 446), 66);
    ::pwrite(fd, mbr.data() + 446, 66, 446);
    if (gpt) {
        // The entries sit past the end of the file system, the header in its boot block.
        const std::uint64_t entriesLba = sectors - 40;
        std::vector<std::uint8_t> entries(128 * 128, 0);
        const std::uint8_t linuxData[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                            0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
        std::memcpy(entries.data(), linuxData, 16);
        // Bytes 16 to 31 are the entry's unique GUID and must not all be zero; the first LBA 2048
        // and the last LBA 49111 follow at offsets 32 and 40.
        entries[16] = 1;
        put<std::uint64_t>(entries, 32, 2048);
        put<std::uint64_t>(entries, 40, entriesLba - 1);
        std::vector<std::uint8_t> header(92, 0);
        std::memcpy(header.data(), "EFI PART", 8);
        // Header fields follow the GPT layout: revision, header size 92, current LBA 1, backup LBA
        // at the last sector, usable LBAs from 34 up to just before the entries, the disk GUID at
        // 56, and then the entry location, count and size.
        put<std::uint32_t>(header, 8, 0x10000);
        put<std::uint32_t>(header, 12, 92);
        put<std::uint64_t>(header, 24, 1);
        put<std::uint64_t>(header, 32, sectors - 1);
        put<std::uint64_t>(header, 40, 34);
        put<std::uint64_t>(header, 48, entriesLba - 1);
        header[56] = 7;
        put<std::uint64_t>(header, 72, entriesLba);
        put<std::uint32_t>(header, 80, 128);
        put<std::uint32_t>(header, 84, 128);
        // The entries' CRC is filled in first and the header's own CRC last, computed while its
        // field at 16 is still zero; reversing the order would give a header whose checksum does
        // not match.
        put<std::uint32_t>(header, 88, crc32(entries.data(), entries.size()));
        put<std::uint32_t>(header, 16, crc32(header.data(), header.size()));
        ::pwrite(fd, header.data(), header.size(), 512);
        ::pwrite(fd, entries.data(), entries.size(), static_cast<off_t>(entriesLba * 512));
    }
    ::close(fd);
}

TEST(Bootability, GuidDisksAreBootableOthersAndNonVolumesAreNot) {
    // partitionSchemeName maps short names to the scheme names that partitionSchemeOfVolume
    // reports.
    EXPECT_EQ(ZRUtils::partitionSchemeName("gpt"), "GUID_partition_scheme");
    EXPECT_EQ(ZRUtils::partitionSchemeName("mac"), "Apple_partition_scheme");
    EXPECT_FALSE(ZRUtils::checkBootableDestinationVolume(""));
    ScratchFolder folder;
    // An existing folder that is not a mount point is not a bootable destination.
    EXPECT_FALSE(ZRUtils::checkBootableDestinationVolume(folder.path())) << "not a volume";
    if (auto why = testsupport::enterPrivateMountNamespace(); !why.empty()) {
        GTEST_SKIP() << "cannot mount: " << why;
    }
    for (bool gpt : {true, false}) {
        std::string image = folder.path() + (gpt ? "/gpt.img" : "/mbr.img");
        std::string mountPoint = folder.path() + (gpt ? "/GuidDisk" : "/PcDisk");
        // That is 24 × 2048 sectors of 512 bytes, 24 MiB in all, of which mkfs is given only 16M
        // so that room is left at the end for the GPT entries.
        const std::uint64_t sectors = 24 * 2048;
        {
            int fd = ::open(image.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
            ::close(fd);
        }
        // -F lets mkfs.ext4 work on a regular file and -q keeps it quiet; the partition tables are
        // written over the image only after that.
        ASSERT_EQ(platform::Task::run({"/sbin/mkfs.ext4", {"-q", "-F", image, "16M"}}).exitStatus,
                  0);
        writePartitionTable(image, gpt, sectors);
        ::mkdir(mountPoint.c_str(), 0755);
        ASSERT_EQ(platform::Task::run({"/bin/mount", {"-o", "loop", image, mountPoint}}).exitStatus,
                  0);
        // The image with only an MBR is reported as the FDisk scheme, and only the GUID one counts
        // as bootable.
        EXPECT_EQ(ZRUtils::partitionSchemeOfVolume(mountPoint),
                  gpt ? "GUID_partition_scheme" : "FDisk_partition_scheme");
        EXPECT_EQ(ZRUtils::checkBootableDestinationVolume(mountPoint), gpt);
        // lost+found lies inside the mounted file system but is not its root, so it is refused.
        EXPECT_FALSE(ZRUtils::checkBootableDestinationVolume(mountPoint + "/lost+found"));
        ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
}

}  // namespace
