#pragma once

#include <cstdint>
#include <vector>

#include "setup/core/VolumeDescription.h"

namespace setup {

// The mounted volumes as one read of the system saw them. Reading may run on any thread
// (and may wait on a network volume); the result is handed whole to the thread that owns a
// page's menus, which installs it (VolumeChoice::install). Nothing is shared while it is
// read, so no thread ever sees a half-rebuilt list.
struct VolumeSnapshot {
    // Increases with every read made by this process: a snapshot with a larger serial was
    // read later. 0 for a snapshot that was never read.
    std::uint64_t serial = 0;
    // Local volumes in menu order ("/" first), and mounted network volumes.
    std::vector<VolumeDescription> local;
    std::vector<VolumeDescription> network;

    // The clone settings page's volumes: local volumes without server volumes but with Time
    // Machine volumes, and the network volumes apart.
    static VolumeSnapshot readForCloneSettings();
    // The mini-system and comparison pages' volumes: local volumes without server or Time
    // Machine volumes; no network volumes.
    static VolumeSnapshot readLocalVolumes();
    // A snapshot of the given descriptions with the next serial (for tests and callers that
    // read the volumes themselves).
    static VolumeSnapshot of(std::vector<VolumeDescription> local,
                             std::vector<VolumeDescription> network = {});
};

}  // namespace setup
