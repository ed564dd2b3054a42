#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runner/EngineCounts.h"

namespace runner {

// Sizes and item counts of one volume for the statistics panel, from what the file system
// already counts and what the copy engine counted on its own walk: nothing here walks a volume,
// so that the statistics don't compete with the copy for the machine.
struct VolumeStatistics {
    // What the panel shows of a volume's items: files and folders together, and apart when
    // the split is known (files + folders = count).
    struct Items {
        std::uint64_t count = 0;
        std::optional<std::uint64_t> files;
        std::optional<std::uint64_t> folders;

        bool operator==(const Items&) const = default;
    };

    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t usedBytes = 0;
    double occupiedPercent = 0;
    // Files and folders together, as the file system counts its used inodes; nothing on a file
    // system that keeps no such count (btrfs).
    std::optional<std::uint64_t> itemCount;

    // The items to show. The source (the volume the engine walks) is split in the proportion of
    // files to folders the engine has met so far, and counted by the engine's own count where
    // the file system keeps none. The destination is not split (nothing counts its kinds), and
    // has no count at all where its file system keeps none.
    std::optional<Items> itemsShown(bool source, const std::optional<EngineCounts>& engine) const;

    // Nothing when the volume's file-system attributes cannot be read.
    static std::optional<VolumeStatistics> ofVolume(const std::string& volumePath);
};

}  // namespace runner
