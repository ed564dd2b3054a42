#include "tools/diskimage/LoopDevice.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace diskimage {

namespace {

// Another process may take the device that the control device just named free; that many
// tries before giving up.
constexpr int kAttachTries = 8;

// Opens /dev/<name> and keeps it only when it is the block device the kernel calls so.
platform::UniqueFd openLoopNamed(const std::string& name, int flags) {
    std::error_code error;
    auto sysfsDevice = std::filesystem::path("/sys/block") / name / "dev";
    if (name.rfind("loop", 0) != 0 || name.find('/') != std::string::npos ||
        !std::filesystem::exists(sysfsDevice, error)) {
        return {};
    }
    platform::UniqueFd fd(::open(("/dev/" + name).c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISBLK(status.st_mode) ||
        major(status.st_rdev) != LOOP_MAJOR) {
        return {};
    }
    return fd;
}

std::optional<LoopDevice::Backing> backingOfOpen(int loop) {
    loop_info64 info{};
    if (::ioctl(loop, LOOP_GET_STATUS64, &info) != 0) {
        return std::nullopt;  // not bound
    }
    return LoopDevice::Backing{info.lo_device, info.lo_inode};
}

// Binds with one call where the kernel has it (5.8 and later), else in the two older steps.
bool bind(int loop, int image, const std::string& label) {
    loop_config config{};
    config.fd = static_cast<__u32>(image);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), label.c_str(),
                 LO_NAME_SIZE - 1);
    if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
        return true;
    }
    if (::ioctl(loop, LOOP_SET_FD, image) != 0) {
        return false;
    }
    if (::ioctl(loop, LOOP_SET_STATUS64, &config.info) != 0) {
        ::ioctl(loop, LOOP_CLR_FD, 0);
        return false;
    }
    return true;
}

}  // namespace

std::optional<LoopDevice> LoopDevice::attach(int image, const std::string& label,
                                             bool* noFreeDevice) {
    *noFreeDevice = false;
    platform::UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control.valid()) {
        *noFreeDevice = true;
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kAttachTries; ++attempt) {
        int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            *noFreeDevice = true;
            return std::nullopt;
        }
        std::string name = "loop" + std::to_string(number);
        platform::UniqueFd loop = openLoopNamed(name, O_RDWR);
        if (loop.valid() && bind(loop.get(), image, label)) {
            return LoopDevice(std::move(loop), name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> LoopDevice::boundNamed(std::uint64_t device) {
    if (major(device) != LOOP_MAJOR) {
        return std::nullopt;
    }
    std::error_code error;
    auto link = std::filesystem::read_symlink(
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)),
        error);
    if (error) {
        return std::nullopt;
    }
    std::string name = link.filename().string();
    if (!backingOf(name)) {
        return std::nullopt;
    }
    return name;
}

std::optional<LoopDevice::Backing> LoopDevice::backingOf(const std::string& name) {
    platform::UniqueFd loop = openLoopNamed(name, O_RDONLY);
    if (!loop.valid()) {
        return std::nullopt;
    }
    return backingOfOpen(loop.get());
}

std::optional<std::string> LoopDevice::findBoundTo(const Backing& backing) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/sys/block", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code missing;
        // Only bound devices have the loop attributes folder with a backing file.
        if (name.rfind("loop", 0) != 0 ||
            !std::filesystem::exists(it->path() / "loop" / "backing_file", missing)) {
            continue;
        }
        if (backingOf(name) == backing) {
            return name;
        }
    }
    return std::nullopt;
}

bool LoopDevice::release(const std::string& name, const Backing& expected) {
    platform::UniqueFd loop = openLoopNamed(name, O_RDONLY);
    if (!loop.valid() || backingOfOpen(loop.get()) != expected) {
        return false;
    }
    // Held by a file system still (a lazy unmount), the kernel only marks the device to be
    // released when its last user closes it.
    return ::ioctl(loop.get(), LOOP_CLR_FD, 0) == 0;
}

void LoopDevice::detachNow() {
    if (_fd.valid()) {
        ::ioctl(_fd.get(), LOOP_CLR_FD, 0);
        _fd.reset();
    }
}

}  // namespace diskimage
