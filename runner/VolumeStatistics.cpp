#include "runner/VolumeStatistics.h"

#include <sys/statvfs.h>

namespace runner {

std::optional<VolumeStatistics> VolumeStatistics::ofVolume(const std::string& volumePath) {
    struct statvfs st {};
    if (volumePath.empty() || ::statvfs(volumePath.c_str(), &st) != 0) {
        return std::nullopt;
    }
    VolumeStatistics s;
    s.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    s.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    s.usedBytes = s.totalBytes >= s.freeBytes ? s.totalBytes - s.freeBytes : 0;
    s.occupiedPercent = s.totalBytes > 0 ? static_cast<double>(s.usedBytes) /
                                               static_cast<double>(s.totalBytes) * 100
                                         : 0;
    s.fileCount = st.f_files >= st.f_ffree ? st.f_files - st.f_ffree : 0;
    return s;
}

void VolumeStatistics::splitItems(const VolumeItemCounter& counter) {
    if (auto split = counter.splitOf(fileCount)) {
        fileCount = split->files;
        folderCount = split->folders;
    }
}

}  // namespace runner
