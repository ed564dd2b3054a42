#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace runner {

// Sizes and item counts of one volume for the statistics panel.
struct VolumeStatistics {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t usedBytes = 0;
    double occupiedPercent = 0;
    // Files and folders together, as the file system counts its used inodes; the split is
    // left to a walk the panel does not wait for.
    std::uint64_t fileCount = 0;
    std::optional<std::uint64_t> folderCount;

    // Nothing when the volume's file-system attributes cannot be read.
    static std::optional<VolumeStatistics> ofVolume(const std::string& volumePath);
};

}  // namespace runner
