#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/UniqueFd.h"

namespace diskimage {

// A loop device of the kernel, which presents a regular file as a disk. Devices made here are
// released by the kernel when their last user closes them (autoclear): once the file system
// on one is unmounted, nothing is left behind, even when this tool is gone.
class LoopDevice {
  public:
    // The file a bound device reads, as the kernel recorded it when it was bound.
    struct Backing {
        std::uint64_t device = 0;  // st_dev of the file
        std::uint64_t inode = 0;
        bool operator==(const Backing&) const = default;
    };

    // Binds the open regular file `image` read-write to a free device. `label` is what
    // listings of loop devices show for it. Nothing when no device is free or the kernel
    // refuses every free one; *noFreeDevice tells the two apart.
    static std::optional<LoopDevice> attach(int image, const std::string& label,
                                            bool* noFreeDevice);

    // The name ("loop3") of the bound loop device whose number is `device`; nothing for a
    // device that is not a bound loop device.
    static std::optional<std::string> boundNamed(std::uint64_t device);
    // The file the bound device `name` reads; nothing when it is not bound.
    static std::optional<Backing> backingOf(const std::string& name);
    // The bound device reading the file with this backing, if one does.
    static std::optional<std::string> findBoundTo(const Backing& backing);
    // Releases the device `name` when it still reads `expected`: at once when nothing holds
    // it, else when its last user closes it. False when it reads something else or nothing.
    static bool release(const std::string& name, const Backing& expected);

    LoopDevice(LoopDevice&&) = default;
    LoopDevice& operator=(LoopDevice&&) = default;

    const std::string& name() const { return _name; }
    std::string path() const { return "/dev/" + _name; }
    // Unbinds the device at once; for a device whose mount failed.
    void detachNow();

  private:
    LoopDevice(platform::UniqueFd fd, std::string name)
        : _fd(std::move(fd)), _name(std::move(name)) {}

    platform::UniqueFd _fd;
    std::string _name;
};

}  // namespace diskimage
