/*
 * Keeps one process-wide list of the volumes on the machine's block devices, built on a background
 * thread. sharedInstance creates the instance and starts its first build. updateListVolumes clears
 * the list and starts a new build. Readers get an empty list until a build has finished, or can
 * block in waitForList. _lock guards the list and its availability flag, and _listChanged wakes
 * waiters when a build ends.
 */
#include "services/VEK_ConnectedVolumes.h"

#include <filesystem>

#include "services/BlockDevice.h"
#include "services/VEK_MountVolume.h"

namespace services {

namespace {

std::mutex gSharedLock;
std::shared_ptr<VEK_ConnectedVolumes> gShared;

}  // namespace

std::shared_ptr<VEK_ConnectedVolumes> VEK_ConnectedVolumes::sharedInstance() {
    std::lock_guard guard(gSharedLock);
    if (!gShared) {
        gShared.reset(new VEK_ConnectedVolumes());
        gShared->updateListVolumes();
    }
    return gShared;
}

// The instance is swapped out under the lock and released after it. If this was the last
// reference, the destructor's join of a running build then happens without gSharedLock held.
void VEK_ConnectedVolumes::releaseSharedInstance() {
    std::shared_ptr<VEK_ConnectedVolumes> last;
    {
        std::lock_guard guard(gSharedLock);
        last.swap(gShared);
    }
}

VEK_ConnectedVolumes::~VEK_ConnectedVolumes() {
    if (_builder.joinable()) {
        _builder.join();
    }
}

void VEK_ConnectedVolumes::updateListVolumes() {
    // Only one rebuild at a time: the previous one is short and must not append to the list
    // of the new one.
    if (_builder.joinable()) {
        // The join runs before _lock is taken, since the running build itself needs _lock to
        // append.
        _builder.join();
    }
    {
        std::lock_guard guard(_lock);
        _listAvailable.store(false, std::memory_order_release);
        _volumes.clear();
    }
    _builder = std::thread([this] { updateListVolumesThread(); });
}

void VEK_ConnectedVolumes::updateListVolumesThread() {
    if (auto names = getAllBSDName()) {
        for (const std::string& bsd : *names) {
            auto name = volumeNameForBSD(bsd);
            // Block devices with no volume name are left out of the list.
            if (!name) {
                continue;
            }
            ConnectedVolume entry{bsd, *name, volumePathForBSD(bsd)};
            std::lock_guard guard(_lock);
            _volumes.push_back(std::move(entry));
        }
    }
    {
        // The flag is set under _lock, so a waiter cannot miss the notification between checking
        // the flag and starting to wait.
        std::lock_guard guard(_lock);
        _listAvailable.store(true, std::memory_order_release);
    }
    _listChanged.notify_all();
}

bool VEK_ConnectedVolumes::waitForList(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(_lock);
    // Returns false when the timeout passes before a build has finished.
    return _listChanged.wait_for(guard, timeout, [this] { return isListAvailable(); });
}

std::vector<ConnectedVolume> VEK_ConnectedVolumes::volumes() const {
    std::lock_guard guard(_lock);
    if (!isListAvailable()) {
        return {};
    }
    return _volumes;
}

std::optional<std::vector<std::string>> VEK_ConnectedVolumes::getAllBSDName() {
    std::error_code ec;
    if (!std::filesystem::is_directory("/sys/block", ec)) {
        return std::nullopt;
    }
    return BlockDevice::allNames();
}

std::optional<std::string> VEK_ConnectedVolumes::volumeNameForBSD(const std::string& bsdName) {
    return VEK_MountVolume::volumeNameForBSD(bsdName);
}

std::string VEK_ConnectedVolumes::volumePathForBSD(const std::string& bsdName) {
    auto d = BlockDevice::describe(bsdName);
    if (!d || !d->volumePath) {
        return std::string();
    }
    return *d->volumePath;
}

}  // namespace services
