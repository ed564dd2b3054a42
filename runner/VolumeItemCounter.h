#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace runner {

// Counts the files and folders of one volume by a walk on a thread of its own, started once.
// The file system itself reports only files and folders together (its used inodes), and some
// file systems (btrfs) not even that; the statistics panel takes the split from here.
class VolumeItemCounter {
  public:
    struct Counts {
        std::uint64_t files = 0;
        std::uint64_t folders = 0;
    };

    explicit VolumeItemCounter(std::string volumePath);
    VolumeItemCounter(const VolumeItemCounter&) = delete;
    VolumeItemCounter& operator=(const VolumeItemCounter&) = delete;
    // Stops the walk and waits for its thread.
    ~VolumeItemCounter();

    const std::string& volumePath() const { return _volumePath; }
    // Nothing until the walk has finished.
    std::optional<Counts> counts() const;

    // Live counts from the file system's used inodes, split in the proportion the walk found;
    // the walk's own counts where the file system reports no inodes. Nothing until the walk
    // has finished.
    std::optional<Counts> splitOf(std::uint64_t usedInodes) const;

  private:
    void walk();

    std::string _volumePath;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _done{false};
    std::atomic<std::uint64_t> _files{0};
    std::atomic<std::uint64_t> _folders{0};
    std::thread _thread;
};

}  // namespace runner
