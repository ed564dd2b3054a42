/*
 * Reads a volume's sizes and inode count once through statvfs, then chooses the item figures the
 * statistics panel shows, splitting the source's count by the files-to-folders ratio the engine
 * has met.
 */
#include "runner/VolumeStatistics.h"

#include <sys/statvfs.h>

#include <cmath>

namespace runner {

std::optional<VolumeStatistics> VolumeStatistics::ofVolume(const std::string& volumePath) {
    struct statvfs st {};
    if (volumePath.empty() || ::statvfs(volumePath.c_str(), &st) != 0) {
        return std::nullopt;
    }
    VolumeStatistics s;
    s.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail counts only blocks open to unprivileged users, so blocks kept for root end up
    // inside usedBytes.
    s.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    s.usedBytes = s.totalBytes >= s.freeBytes ? s.totalBytes - s.freeBytes : 0;
    s.occupiedPercent = s.totalBytes > 0 ? static_cast<double>(s.usedBytes) /
                                               static_cast<double>(s.totalBytes) * 100
                                         : 0;
    // A zero f_files means the file system keeps no inode count, and itemCount stays empty.
    if (st.f_files > 0) {
        s.itemCount = st.f_files >= st.f_ffree ? st.f_files - st.f_ffree : 0;
    }
    return s;
}

std::optional<VolumeStatistics::Items> VolumeStatistics::itemsShown(
    bool source, const std::optional<EngineCounts>& engine) const {
    Items items;
    if (itemCount) {
        items.count = *itemCount;
    } else if (source && engine && engine->sourceItems > 0) {
        items.count = engine->sourceItems;
    } else {
        return std::nullopt;
    }
    const std::uint64_t walked = engine ? engine->files + engine->folders : 0;
    if (source && walked > 0) {
        // Example: an engine that met 300 files and 100 folders, with 1,000,000 items, gives
        // 250,000 folders and 750,000 files.
        const double share = static_cast<double>(engine->folders) / static_cast<double>(walked);
        const auto folders =
            static_cast<std::uint64_t>(std::llround(static_cast<double>(items.count) * share));
        // The cap keeps the files figure from wrapping below zero after rounding.
        items.folders = std::min(folders, items.count);
        items.files = items.count - *items.folders;
    }
    return items;
}

}  // namespace runner
