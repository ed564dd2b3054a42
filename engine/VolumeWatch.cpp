#include "engine/VolumeWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <ctime>

namespace engine {

// The coarse clock: the walk asks several times per item, and a memo of a millisecond needs no
// finer time than the scheduler's tick, which this clock reads without asking the hardware.
std::int64_t VolumeWatch::now() {
    struct timespec time {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void VolumeWatch::hold(const std::string& volumePath) {
    _path = volumePath;
    _root = platform::UniqueFd(
        ::open(volumePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (_root && ::fstat(_root.get(), &status) == 0) {
        _device = status.st_dev;
        _inode = status.st_ino;
    } else {
        _root.reset();
    }
    _presentAt = kNever;
    _freeBytesReadAt = kNever;
}

void VolumeWatch::release() {
    _root.reset();
}

std::optional<bool> VolumeWatch::isPresent() const {
    if (!_root) {
        return std::nullopt;
    }
    std::int64_t time = now();
    if (time - _presentAt.load() < std::chrono::nanoseconds(kPresenceMemo).count()) {
        return true;
    }
    struct stat status {};
    bool present =
        ::stat(_path.c_str(), &status) == 0 && status.st_dev == _device && status.st_ino == _inode;
    // Only presence is remembered: a lost volume is reported at once, every time.
    _presentAt = present ? time : kNever;
    return present;
}

std::optional<std::uint64_t> VolumeWatch::freeBytes(std::uint64_t exactBelow) const {
    std::int64_t time = now();
    if (time - _freeBytesReadAt.load() < std::chrono::nanoseconds(kFreeSpaceMemo).count()) {
        const std::uint64_t kept = _freeBytes.load();
        const std::uint64_t written = _writtenSinceReading.load();
        if (kept > written && kept - written >= exactBelow) {
            return kept - written;
        }
    }
    struct statvfs volume {};
    if (::statvfs(_path.c_str(), &volume) != 0) {
        return std::nullopt;
    }
    _freeBytes =
        static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
    _writtenSinceReading = 0;
    _freeBytesReadAt = time;
    return _freeBytes.load();
}

}  // namespace engine
