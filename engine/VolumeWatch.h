#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace engine {

// Watches the destination volume of a run: holds its root open (the kernel then refuses an
// ordinary unmount as busy) and answers whether it is still there and how much room it has.
//
// The walk asks both questions around every item. Answers are kept for a moment so that the
// checks cost no system call while nothing can have changed: a confirmed presence for
// kPresenceMemo and only until the run writes again (so that a volume lost while items are
// written is seen at the next item), a free-space reading for kFreeSpaceMemo (for other
// writers) with the run's own writes taken off it meanwhile. Both are timed on the scheduler's
// coarse clock, so a memo may last up to one of its ticks longer. The answers may be asked from
// any thread.
class VolumeWatch {
  public:
    static constexpr std::chrono::microseconds kPresenceMemo{1000};
    static constexpr std::chrono::milliseconds kFreeSpaceMemo{1000};

    // Opens the root without following a link; a volume that cannot be opened is not held.
    void hold(const std::string& volumePath);
    void release();
    bool isHeld() const { return _root.valid(); }

    // While held: whether the path still leads to the held root (a volume mounted again at
    // the same place is another volume). Not held: nothing, the caller tests otherwise.
    std::optional<bool> isPresent() const;
    // The next presence question looks again.
    void forgetPresence() const { _presentAt = kNever; }
    // Free bytes of the destination's file system; nothing when they cannot be read. While a
    // reading is kept, the answer is that reading less what the run wrote since (each write
    // counted with room for the file system's own blocks), which is never more than is really
    // free; below `exactBelow` the file system is asked again.
    std::optional<std::uint64_t> freeBytes(std::uint64_t exactBelow = 0) const;
    // The run is about to write to the destination, up to `bytes` of data.
    void noteWrite(std::uint64_t bytes = 0) {
        _presentAt = kNever;
        _writtenSinceReading += (bytes + kBlock - 1) / kBlock * kBlock + kItemAllowance;
    }

  private:
    static constexpr std::int64_t kNever = INT64_MIN / 2;
    static constexpr std::uint64_t kBlock = 4096;
    // A folder entry, an inode's blocks, an attribute block: more than one item ever takes.
    static constexpr std::uint64_t kItemAllowance = 4 * kBlock;
    static std::int64_t now();

    std::string _path;
    platform::UniqueFd _root;
    std::uint64_t _device = 0;
    std::uint64_t _inode = 0;
    mutable std::atomic<std::int64_t> _presentAt{kNever};
    mutable std::atomic<std::int64_t> _freeBytesReadAt{kNever};
    mutable std::atomic<std::uint64_t> _freeBytes{0};
    mutable std::atomic<std::uint64_t> _writtenSinceReading{0};
};

}  // namespace engine
