/*
 * Checks disk and partition information against a real loop device. A hand-built GUID-partitioned
 * image gets an ext4 file system written into its one partition. It is attached with losetup and
 * mounted in a private mount namespace. The fixture sets this up and tears it down in reverse
 * order. The tests query VEK_MountVolume, BlockDevice and the shared VEK_ConnectedVolumes list for
 * the whole disk and for its partition. A final test needs no device and asks about a name that
 * does not exist.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "services/BlockDevice.h"
#include "services/VEK_ConnectedVolumes.h"
#include "services/VEK_MountVolume.h"
#include "support/MountNamespace.h"

namespace fs = std::filesystem;
using services::VEK_ConnectedVolumes;
using services::VEK_MountVolume;

namespace {

constexpr std::uint64_t kSector = 512;
// 16384 sectors of 512 bytes make the 8 MiB image.
constexpr std::uint64_t kSectors = 16384;  // 8 MiB
// The partition starts at sector 2048, well past the 34 sectors the primary table needs.
constexpr std::uint64_t kFirstPartitionSector = 2048;
constexpr const char* kPartitionUuid = "11111111-2222-3333-4444-555555555555";
constexpr const char* kLinuxDataType = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// Bitwise CRC-32, the checksum GUID partition table headers and entry arrays carry. It starts from
// all ones and inverts the result.
std::uint32_t crc32(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

template <typename T>
void put(std::vector<std::uint8_t>& b, size_t at, T v) {
    // Copies the value's bytes as they lie in memory, so multi-byte fields come out little-endian
    // only on a little-endian host.
    std::memcpy(b.data() + at, &v, sizeof v);  // little-endian machine, like the format
}

// The on-disk (mixed-endian) form of a textual GUID.
std::array<std::uint8_t, 16> guidBytes(const std::string& text) {
    std::array<std::uint8_t, 16> raw{};
    std::string hex;
    for (char c : text) {
        if (c != '-') {
            hex += c;
        }
    }
    for (size_t i = 0; i < 16; ++i) {
        // After the dashes are removed, each pair of hex digits gives one byte, in text order.
        raw[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    }
    std::array<std::uint8_t, 16> out = raw;
    // The first three groups are stored byte-reversed and the last eight bytes as written. For
    // example, "00112233-4455-6677-…" begins 33 22 11 00 55 44 77 66.
    std::reverse(out.begin(), out.begin() + 4);
    std::reverse(out.begin() + 4, out.begin() + 6);
    std::reverse(out.begin() + 6, out.begin() + 8);
    return out;
}

// A disk image with a protective MBR, primary and backup GUID partition tables and one
// Linux data partition.
std::vector<std::uint8_t> gptImage() {
    std::vector<std::uint8_t> img(kSectors * kSector, 0);
    // The first MBR partition entry starts at byte 446. Type 0xEE at offset 4 marks it as the
    // protective entry. It spans from sector 1 to the last sector, and the 55 AA signature closes
    // the sector.
    img[446 + 4] = 0xEE;
    put<std::uint32_t>(img, 446 + 8, 1);
    put<std::uint32_t>(img, 446 + 12, kSectors - 1);
    img[510] = 0x55;
    img[511] = 0xAA;

    // 128 entries of 128 bytes each, 16384 bytes or 32 sectors. Only the first entry is filled:
    // type GUID, unique GUID, first and last sector.
    std::vector<std::uint8_t> entries(128 * 128, 0);
    auto type = guidBytes(kLinuxDataType);
    auto unique = guidBytes(kPartitionUuid);
    std::copy(type.begin(), type.end(), entries.begin());
    std::copy(unique.begin(), unique.end(), entries.begin() + 16);
    put<std::uint64_t>(entries, 32, kFirstPartitionSector);
    // The partition ends at the last usable sector, 16350, just before the backup entry array.
    put<std::uint64_t>(entries, 40, kSectors - 34);
    // The entry array checksum must be known before either header is built, because both headers
    // store it.
    std::uint32_t entriesCrc = crc32(entries.data(), entries.size());

    auto header = [&](std::uint64_t self, std::uint64_t other, std::uint64_t entriesAt) {
        std::vector<std::uint8_t> h(92, 0);
        // Header fields: signature, revision, header size 92, own and other header sector, usable
        // range 34 to 16350, disk GUID, entry array sector, entry count and size, and entry array
        // checksum.
        std::memcpy(h.data(), "EFI PART", 8);
        put<std::uint32_t>(h, 8, 0x10000);
        put<std::uint32_t>(h, 12, 92);
        put<std::uint64_t>(h, 24, self);
        put<std::uint64_t>(h, 32, other);
        put<std::uint64_t>(h, 40, 34);
        put<std::uint64_t>(h, 48, kSectors - 34);
        auto disk = guidBytes("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
        std::copy(disk.begin(), disk.end(), h.begin() + 56);
        put<std::uint64_t>(h, 72, entriesAt);
        put<std::uint32_t>(h, 80, 128);
        put<std::uint32_t>(h, 84, 128);
        put<std::uint32_t>(h, 88, entriesCrc);
        // The header checksum is computed last, while its own field is still zero, as the format
        // requires.
        put<std::uint32_t>(h, 16, crc32(h.data(), h.size()));
        return h;
    };
    // The primary header is at sector 1 with its entries from sector 2. The backup header is at
    // the last sector with its entries in the 32 sectors before it.
    auto primary = header(1, kSectors - 1, 2);
    auto backup = header(kSectors - 1, 1, kSectors - 33);
    std::copy(primary.begin(), primary.end(), img.begin() + kSector);
    std::copy(entries.begin(), entries.end(), img.begin() + 2 * kSector);
    std::copy(entries.begin(), entries.end(), img.begin() + (kSectors - 33) * kSector);
    std::copy(backup.begin(), backup.end(), img.begin() + (kSectors - 1) * kSector);
    return img;
}

// A loop device holding gptImage() whose partition carries an ext4 file system labelled
// "OstrelPart", mounted at "/Volumes/OstrelPart<pid>".
class LoopDisk : public ::testing::Test {
  protected:
    // Every step can skip or abort, so the fields stay empty until the matching resource exists,
    // and TearDown checks each one.
    void SetUp() override {
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "real mounts unavailable: " << why;
        }
        std::string pid = std::to_string(::getpid());
        _image = "/tmp/ostrel-gpt-" + pid + ".img";
        std::string fsImage = "/tmp/ostrel-ext4-" + pid + ".img";
        {
            auto img = gptImage();
            std::ofstream out(_image, std::ios::binary);
            out.write(reinterpret_cast<const char*>(img.data()), img.size());
        }
        // Partition sectors 2048 to 16350 inclusive give 14303 × 512 = 7,323,136 bytes. Dividing
        // by 1024 truncates to 7151 KiB, so the file system fits inside the partition.
        std::uint64_t partBytes = (kSectors - 34 - kFirstPartitionSector + 1) * kSector;
        ASSERT_EQ(testsupport::runCommand("mkfs.ext4 -q -F -L OstrelPart " + fsImage + " " +
                                          std::to_string(partBytes / 1024) + "k 2>&1"),
                  0);
        // conv=notrunc writes the file system into the image in place. Without it, dd would cut
        // off the backup table after the partition.
        ASSERT_EQ(testsupport::runCommand("dd if=" + fsImage + " of=" + _image +
                                          " bs=512 seek=" + std::to_string(kFirstPartitionSector) +
                                          " conv=notrunc status=none"),
                  0);
        fs::remove(fsImage);
        std::string device;
        // -P asks the kernel to scan the partition table. --show prints the chosen device path,
        // which ends in a newline that is stripped below.
        if (testsupport::runCommand("losetup -f --show -P " + _image, &device) != 0) {
            GTEST_SKIP() << "no loop device available";
        }
        while (!device.empty() && device.back() == '\n') {
            device.pop_back();
        }
        // The device's name without "/dev/", for example "loop3". Its first partition is then
        // "loop3p1".
        _disk = fs::path(device).filename().string();
        _partition = _disk + "p1";
        // The kernel's own scan can be slow or skipped; partx asks it again.
        if (!fs::exists("/sys/class/block/" + _partition)) {
            testsupport::runCommand("partx -a " + device + " 2>/dev/null");
        }
        // Waits up to 50 × 20 ms, one second, for the partition's device node to appear.
        for (int i = 0; i < 50 && !fs::exists("/dev/" + _partition); ++i) {
            ::usleep(20000);
        }
        ASSERT_TRUE(fs::exists("/sys/class/block/" + _partition)) << "no partition on " << device;
        _mountPoint = "/Volumes/OstrelPart" + pid;
        fs::create_directories(_mountPoint);
        ASSERT_EQ(::mount(("/dev/" + _partition).c_str(), _mountPoint.c_str(), "ext4", 0, nullptr),
                  0)
            << std::strerror(errno);
    }

    // Unmounts before detaching the loop device and removes the image last. A skipped SetUp leaves
    // the names empty, so nothing is undone.
    void TearDown() override {
        if (!_mountPoint.empty()) {
            ::umount2(_mountPoint.c_str(), 0);
            std::error_code ec;
            fs::remove(_mountPoint, ec);
        }
        if (!_disk.empty()) {
            testsupport::runCommand("losetup -d /dev/" + _disk);
        }
        if (!_image.empty()) {
            std::error_code ec;
            fs::remove(_image, ec);
        }
    }

    // Gives "<absent>" when the key is missing or not a string, so a failed expectation shows that
    // rather than crashing.
    std::string text(const platform::Dictionary& d, const char* key) {
        const platform::Value* v = d.find(key);
        return v && v->asString() ? *v->asString() : std::string("<absent>");
    }

    std::string _image, _disk, _partition, _mountPoint;
};

TEST_F(LoopDisk, WholeDiskReportsItsPartitionScheme) {
    auto info = VEK_MountVolume::getInformationForBSDName(_disk);
    ASSERT_TRUE(info);
    EXPECT_EQ(text(*info, "bsdName"), _disk);
    EXPECT_EQ(text(*info, "diskPartitionMap"), "GUID_partition_scheme");
    // For a whole disk, the format is the partition scheme itself. The disk has no volume path and
    // is not bootable.
    EXPECT_EQ(text(*info, "format"), "GUID_partition_scheme");
    EXPECT_EQ(text(*info, "volName"), "Disk Image");
    EXPECT_EQ(text(*info, "connection"), "Virtual Interface");
    EXPECT_FALSE(info->find("volPath"));
    ASSERT_TRUE(info->find("intelBootOk"));
    EXPECT_FALSE(*info->find("intelBootOk")->asBool());
}

TEST_F(LoopDisk, PartitionReportsItsVolumeAndTheSchemeOfItsDisk) {
    auto info = VEK_MountVolume::getInformationForBSDName(_partition);
    ASSERT_TRUE(info);
    EXPECT_EQ(text(*info, "volName"), "OstrelPart");
    EXPECT_EQ(text(*info, "volKind"), "ext4");
    EXPECT_EQ(text(*info, "volPath"), _mountPoint);
    // For a partition, the format is its type GUID as text, and uuid is a 36-character GUID
    // string.
    EXPECT_EQ(text(*info, "format"), kLinuxDataType);
    EXPECT_EQ(text(*info, "diskPartitionMap"), "GUID_partition_scheme");
    EXPECT_EQ(text(*info, "uuid").size(), 36u);
    EXPECT_TRUE(*info->find("intelBootOk")->asBool());
    EXPECT_TRUE(*info->find("mountable")->asBool());
    ASSERT_TRUE(info->find("volSize") && info->find("volFreeSize"));
    EXPECT_GT(*info->find("volSize")->asReal(), 4e6);
    EXPECT_LE(*info->find("volFreeSize")->asReal(), *info->find("volSize")->asReal());

    auto d = services::BlockDevice::describe(_partition);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->wholeDiskName, _disk);
    EXPECT_EQ(d->deviceGUID, kPartitionUuid);
    EXPECT_EQ(VEK_MountVolume::volumeNameForBSD(_partition), "OstrelPart");
}

TEST_F(LoopDisk, MountedNamesAndConnectedListIncludeThePartition) {
    auto mounted = VEK_MountVolume::getAllMountedVolumesBSDName();
    EXPECT_NE(std::find(mounted.begin(), mounted.end(), _partition), mounted.end());

    auto shared = VEK_ConnectedVolumes::sharedInstance();
    // The shared list is filled in the background, so each read first waits, up to 30 seconds, for
    // a finished list.
    ASSERT_TRUE(shared->waitForList(std::chrono::seconds(30)));
    auto list = shared->volumes();
    services::ConnectedVolume expected{_partition, "OstrelPart", _mountPoint};
    EXPECT_NE(std::find(list.begin(), list.end(), expected), list.end());
    EXPECT_EQ(VEK_ConnectedVolumes::volumePathForBSD(_disk), "");
    EXPECT_EQ(VEK_ConnectedVolumes::volumePathForBSD(_partition), _mountPoint);

    ::umount2(_mountPoint.c_str(), 0);
    // After the unmount the list must be rebuilt. The partition stays listed, with an empty mount
    // path.
    shared->updateListVolumes();
    ASSERT_TRUE(shared->waitForList(std::chrono::seconds(30)));
    list = shared->volumes();
    services::ConnectedVolume unmounted{_partition, "OstrelPart", ""};
    EXPECT_NE(std::find(list.begin(), list.end(), unmounted), list.end());
    // Releases the shared instance so no later test sees this test's list.
    VEK_ConnectedVolumes::releaseSharedInstance();
}

}  // namespace

TEST(DiskInformation, UnknownDeviceGivesItsNameOnly) {
    auto info = VEK_MountVolume::getInformationForBSDName("nosuchdisk9");
    ASSERT_TRUE(info);
    // An unknown device yields a dictionary holding only its own bsdName.
    EXPECT_EQ(info->size(), 1u);
    EXPECT_EQ(*info->find("bsdName")->asString(), "nosuchdisk9");
    // A name with a parent-directory step gets no uuid entry.
    EXPECT_FALSE(VEK_MountVolume::getInformationForBSDName("../loop0")->find("uuid"));
}
