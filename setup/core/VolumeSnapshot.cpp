/*
 * Builds snapshots by stamping a process-wide serial and then describing each mounted path in the
 * order the service returns the paths. The three builders differ only in where the descriptions
 * come from and whether network volumes are included. The serial is what lets
 * VolumeChoice::install refuse a snapshot read before the installed one.
 */
#include "setup/core/VolumeSnapshot.h"

#include <atomic>
#include <string>

#include "services/ZRUtils.h"

namespace setup {

namespace {

std::uint64_t nextSerial() {
    // The counter is atomic, so reads on different threads get distinct, increasing serials.
    // Pre-increment makes the first serial 1, which leaves 0 for "never read".
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

std::vector<VolumeDescription> describe(const std::vector<std::string>& paths) {
    std::vector<VolumeDescription> volumes;
    volumes.reserve(paths.size());
    for (const std::string& path : paths) {
        // One description per path, in the same order. Each read may block on that volume.
        volumes.push_back(VolumeDescription::read(path));
    }
    return volumes;
}

}  // namespace

VolumeSnapshot VolumeSnapshot::readForCloneSettings() {
    // The serial is taken before reading: of two reads, the one started later saw the later
    // mount table.
    VolumeSnapshot snapshot;
    snapshot.serial = nextSerial();
    snapshot.local =
        describe(services::ZRUtils::mountedDiskWithRemoteVolumesAndTimeMachine(false, true));
    snapshot.network = describe(services::ZRUtils::mountedRemoteVolumes());
    return snapshot;
}

VolumeSnapshot VolumeSnapshot::readLocalVolumes() {
    VolumeSnapshot snapshot;
    snapshot.serial = nextSerial();
    // The second argument is false here and true in readForCloneSettings, and that is the only
    // difference between their local lists.
    snapshot.local =
        describe(services::ZRUtils::mountedDiskWithRemoteVolumesAndTimeMachine(false, false));
    return snapshot;
}

VolumeSnapshot VolumeSnapshot::of(std::vector<VolumeDescription> local,
                                  std::vector<VolumeDescription> network) {
    VolumeSnapshot snapshot;
    // A snapshot from of also takes a fresh serial, so it outranks every snapshot read before it.
    snapshot.serial = nextSerial();
    snapshot.local = std::move(local);
    snapshot.network = std::move(network);
    return snapshot;
}

}  // namespace setup
