#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "runner/ProgressUpdate.h"
#include "runner/ToolProcess.h"

namespace runner {

// The preparations of the source volume before a copy: the disk utility's permission repair
// and the search for home folders kept in encrypted disk images.
class PermissionRepair {
  public:
    static constexpr const char* kDiskUtilPath = "/usr/sbin/diskutil";
    static constexpr const char* kRepairingPermissionsKey = "Repairing Permissions";

    PermissionRepair(ToolLauncher launcher, std::function<void(double)> sleep,
                     std::string toolPath = kDiskUtilPath);

    // Runs "diskutil repairPermissions -plist <volume>" when the tool is present and hands
    // each chunk of its output, turned into progress, to the sink; returns at the end of its
    // output. A missing tool is said on the console and nothing runs.
    void repairPermissions(const std::string& volumePath,
                           const std::function<void(const ProgressUpdate&)>& sink) const;

    // The status label, and the fraction when the chunk is exactly one property list holding
    // "PercentComplete" (0 to 100).
    static ProgressUpdate processDiskUtilOutput(const platform::Data& chunk);

    // For each hidden folder ".n" of the volume's "/Users" (in reverse listing order) that
    // holds "n.sparseimage" or "n.sparsebundle": the path <volume>/Users/n. Nothing when the
    // volume has no "/Users".
    static std::optional<std::vector<std::string>> checkFileVaultPresenceOnDisk(
        const std::string& volumePath);

  private:
    ToolLauncher _launcher;
    std::function<void(double)> _sleep;
    std::string _toolPath;
};

}  // namespace runner
