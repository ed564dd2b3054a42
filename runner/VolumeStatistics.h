#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runner/VolumeItemCounter.h"

namespace runner {

// Sizes and item counts of one volume for the statistics panel.
struct VolumeStatistics {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t usedBytes = 0;
    double occupiedPercent = 0;
    // Files and folders together, as the file system counts its used inodes, until a walk
    // of the volume has supplied the split.
    std::uint64_t fileCount = 0;
    std::optional<std::uint64_t> folderCount;

    // Splits the item count into files and folders once the counter's walk has finished.
    void splitItems(const VolumeItemCounter& counter);

    // Nothing when the volume's file-system attributes cannot be read.
    static std::optional<VolumeStatistics> ofVolume(const std::string& volumePath);
};

}  // namespace runner
