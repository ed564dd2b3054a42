#pragma once

// Real file systems for tests: a tmpfs and a loop-mounted ext4 image, mounted in a private
// mount namespace of the test process so nothing shows outside it. Root only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Task.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"

namespace testsupport {

enum class VolumeKind { Tmpfs, Ext4 };

// How an ext4 image is made.
struct Ext4Options {
    // Bytes per inode record; 128 gives one-second timestamps (no room for nanoseconds).
    // 0 leaves mkfs.ext4's default.
    int inodeSize = 0;
    int megabytes = 32;
};

// Runs a program with a fixed argument vector (no shell) and answers whether it exited 0.
inline bool runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes an ext4 image file and mounts it by loop device at the (existing) mount point, in
// the current mount namespace. Empty on success, else why not.
inline std::string mountExt4Image(const std::string& image, const std::string& mountPoint,
                                  const Ext4Options& options = {}) {
    int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(options.megabytes) << 20) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return "cannot make the image file " + image;
    }
    ::close(fd);
    std::vector<std::string> mkfs{"-q", "-F"};
    if (options.inodeSize != 0) {
        mkfs.insert(mkfs.end(), {"-I", std::to_string(options.inodeSize)});
    }
    mkfs.push_back(image);
    if (!runProgram("/sbin/mkfs.ext4", mkfs)) {
        return "mkfs.ext4 failed on " + image;
    }
    if (!runProgram("/bin/mount", {"-o", "loop", image, mountPoint})) {
        return "cannot loop-mount " + image + " at " + mountPoint;
    }
    return {};
}
inline const char* nameOf(VolumeKind kind) {
    return kind == VolumeKind::Tmpfs ? "tmpfs" : "ext4";
}

class ScratchVolume {
  public:
    // Nothing, with *why set, when the volume cannot be made here.
    // ext4 says how an ext4 volume is made.
    static std::unique_ptr<ScratchVolume> make(VolumeKind kind, std::string* why,
                                               const Ext4Options& ext4 = {}) {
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
                ::ftruncate(fd, static_cast<off_t>(ext4.megabytes) << 20);
                ::close(fd);
            }
            std::vector<std::string> mkfs{"-q", "-F"};
            if (ext4.inodeSize != 0) {
                mkfs.insert(mkfs.end(), {"-I", std::to_string(ext4.inodeSize)});
            }
            mkfs.push_back(image);
            auto made = platform::Task::run({"/sbin/mkfs.ext4", mkfs});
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
