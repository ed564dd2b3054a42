#pragma once

// Real file systems for tests: a tmpfs and a loop-mounted ext4 image, mounted in a private
// mount namespace of the test process so nothing shows outside it. Root only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/Task.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"

namespace testsupport {

enum class VolumeKind { Tmpfs, Ext4 };

inline const char* nameOf(VolumeKind kind) {
    return kind == VolumeKind::Tmpfs ? "tmpfs" : "ext4";
}

class ScratchVolume {
  public:
    // Nothing, with *why set, when the volume cannot be made here.
    static std::unique_ptr<ScratchVolume> make(VolumeKind kind, std::string* why) {
        if (auto reason = enterPrivateMountNamespace(); !reason.empty()) {
            *why = reason;
            return nullptr;
        }
        std::unique_ptr<ScratchVolume> volume(new ScratchVolume);
        volume->_mountPoint = volume->_folder.path() + "/mnt";
        std::filesystem::create_directory(volume->_mountPoint);
        if (kind == VolumeKind::Tmpfs) {
            if (::mount("ostrel-test", volume->_mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0) {
                *why = "cannot mount tmpfs";
                return nullptr;
            }
        } else {
            std::string image = volume->_folder.path() + "/volume.img";
            {
                int fd = ::open(image.c_str(), O_CREAT | O_WRONLY, 0600);
                ::ftruncate(fd, 32 << 20);
                ::close(fd);
            }
            auto made = platform::Task::run({"/sbin/mkfs.ext4", {"-q", "-F", image}});
            auto mounted =
                platform::Task::run({"/bin/mount", {"-o", "loop", image, volume->_mountPoint}});
            if (!made.exitedNormally || made.exitStatus != 0 || !mounted.exitedNormally ||
                mounted.exitStatus != 0) {
                *why = "cannot make or mount an ext4 image";
                return nullptr;
            }
        }
        volume->_mounted = true;
        return volume;
    }

    ~ScratchVolume() {
        if (_mounted) {
            unlockTree(_mountPoint);
            ::umount2(_mountPoint.c_str(), MNT_DETACH);
        }
    }

    const std::string& path() const { return _mountPoint; }
    const std::string& folder() const { return _folder.path(); }

  private:
    ScratchVolume() = default;

    ScratchFolder _folder;
    std::string _mountPoint;
    bool _mounted = false;
};

// A fresh empty folder on a scratch volume of the kind, the volume made once per test program
// and kept for all its tests. Empty, with *why set, when such a volume cannot be made here.
inline std::string freshFolderOn(VolumeKind kind, std::string* why) {
    static std::map<VolumeKind, std::unique_ptr<ScratchVolume>> volumes;
    static std::map<VolumeKind, std::string> reasons;
    static int serial = 0;
    if (!volumes.count(kind) && !reasons.count(kind)) {
        std::string reason;
        if (auto volume = ScratchVolume::make(kind, &reason)) {
            volumes[kind] = std::move(volume);
        } else {
            reasons[kind] = reason;
        }
    }
    if (reasons.count(kind)) {
        *why = std::string("no ") + nameOf(kind) + " volume: " + reasons[kind];
        return std::string();
    }
    std::string folder = volumes[kind]->path() + "/case" + std::to_string(++serial);
    if (::mkdir(folder.c_str(), 0755) != 0) {
        *why = "cannot make " + folder;
        return std::string();
    }
    return folder;
}

// Gives each test a fresh folder `dir` on each kind of file system the suite is instantiated
// for, and skips (saying why) where that kind of volume cannot be made.
class OnEachVolumeKind : public testing::TestWithParam<VolumeKind> {
  protected:
    void SetUp() override {
        std::string why;
        dir = freshFolderOn(GetParam(), &why);
        if (dir.empty()) {
            GTEST_SKIP() << why;
        }
    }
    std::string dir;
};

}  // namespace testsupport
