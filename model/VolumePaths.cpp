/*
 * Turns an absolute item path into a path relative to the volume that holds it, by matching its
 * components against the mount points in a mount table. The one-argument form uses the shared
 * table and keeps the mount points worked out from it until a different table object appears. The
 * two-argument form works the mount points out from the given table on each call.
 */
#include "model/VolumePaths.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "services/VEK_StringUtils.h"
#include "services/VolumeIdentity.h"

namespace model {

namespace {

// The components of the mount points of the volumes other than "/" in a table.
std::vector<std::vector<std::string>> volumeMountPoints(
    const std::vector<services::MountEntry>& table) {
    std::vector<std::vector<std::string>> points;
    for (const services::MountEntry& entry : table) {
        // The root mount is left out, so a path on the root volume finds no match in the table.
        if (entry.target != "/" && services::VolumeIdentity::hasVolumeShape(entry.target)) {
            points.push_back(services::VEK_StringUtils::nonEmptyComponents(entry.target));
        }
    }
    return points;
}

std::string relativeTo(const std::string& itemPath,
                       const std::vector<std::vector<std::string>>& mountPoints) {
    if (itemPath.empty() || itemPath.front() != '/') {
        return itemPath;
    }
    const std::vector<std::string> components =
        services::VEK_StringUtils::nonEmptyComponents(itemPath);
    std::size_t depth = 0;
    for (const std::vector<std::string>& point : mountPoints) {
        // Among the matching mount points the longest wins: with "/Volumes/A" and "/Volumes/A/B"
        // both listed, "/Volumes/A/B/c" gives "/c".
        if (point.size() > depth && point.size() <= components.size() &&
            std::equal(point.begin(), point.end(), components.begin())) {
            depth = point.size();
        }
    }
    if (depth == 0) {
        // No mounted volume holds it: the volumes folders whose depth the text shows.
        if (components.size() >= 2 && components[0] == "Volumes") {
            depth = 2;
        } else if (components.size() >= 4 && components[0] == "run" && components[1] == "media") {
            depth = 4;
        } else {
            // A path on no volume, such as "/usr/bin", is returned unchanged.
            return itemPath;
        }
    }
    std::string relative;
    for (std::size_t i = depth; i < components.size(); ++i) {
        relative += '/';
        relative += components[i];
    }
    // A path that is a mount point itself, such as "/Volumes/A", has no remaining components and
    // gives "/".
    return relative.empty() ? std::string("/") : relative;
}

// The volume mount points of the shared mount table, worked out once per table: the filters
// ask for every item of a run.
std::shared_ptr<const std::vector<std::vector<std::string>>> currentVolumeMountPoints() {
    static std::mutex lock;
    static std::shared_ptr<const std::vector<services::MountEntry>> seenTable;
    static std::shared_ptr<const std::vector<std::vector<std::string>>> points;
    auto table = services::MountTable::shared();
    // The shared table is fetched before locking. A pointer comparison rebuilds the points only
    // for a new table object, and callers keep whichever snapshot they were handed.
    std::lock_guard guard(lock);
    if (table != seenTable || !points) {
        seenTable = table;
        points = std::make_shared<const std::vector<std::vector<std::string>>>(
            volumeMountPoints(*table));
    }
    return points;
}

}  // namespace

std::string VolumePaths::volumeRelativePath(const std::string& itemPath) {
    // An empty or relative path returns here, before the shared table is consulted.
    if (itemPath.empty() || itemPath.front() != '/') {
        return itemPath;
    }
    return relativeTo(itemPath, *currentVolumeMountPoints());
}

std::string VolumePaths::volumeRelativePath(const std::string& itemPath,
                                            const std::vector<services::MountEntry>& table) {
    return relativeTo(itemPath, volumeMountPoints(table));
}

}  // namespace model
