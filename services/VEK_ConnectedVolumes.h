#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace services {

// One disk or partition that carries a volume name; mountPoint is empty when not mounted.
struct ConnectedVolume {
    std::string bsdName;
    std::string volName;
    std::string mountPoint;

    bool operator==(const ConnectedVolume&) const = default;
};

// Every disk and partition of the machine, mounted or not, listed on a background thread.
// The lookups by device name ask the system directly and do not depend on the list.
class VEK_ConnectedVolumes {
  public:
    // Created on first request, which starts the first rebuild.
    static std::shared_ptr<VEK_ConnectedVolumes> sharedInstance();
    // Drops the shared reference; the instance goes when its last holder lets it go.
    static void releaseSharedInstance();

    VEK_ConnectedVolumes(const VEK_ConnectedVolumes&) = delete;
    VEK_ConnectedVolumes& operator=(const VEK_ConnectedVolumes&) = delete;
    // Waits for a rebuild in progress.
    ~VEK_ConnectedVolumes();

    // Clears the available flag and the list, then rebuilds the list on a new thread.
    void updateListVolumes();

    // Set once the rebuild has finished, also when it found nothing.
    bool isListAvailable() const { return _listAvailable.load(std::memory_order_acquire); }
    // Waits until the list is available; false when the timeout passed first.
    bool waitForList(std::chrono::milliseconds timeout) const;
    // The entries found; empty while a rebuild runs.
    std::vector<ConnectedVolume> volumes() const;

    // Every disk with a medium and each of its partitions; nothing when the block-device tree
    // cannot be listed.
    static std::optional<std::vector<std::string>> getAllBSDName();
    static std::optional<std::string> volumeNameForBSD(const std::string& bsdName);
    // The mount point, or the empty string when there is none.
    static std::string volumePathForBSD(const std::string& bsdName);

  private:
    VEK_ConnectedVolumes() = default;
    void updateListVolumesThread();

    mutable std::mutex _lock;
    mutable std::condition_variable _listChanged;
    std::vector<ConnectedVolume> _volumes;
    std::atomic<bool> _listAvailable{false};
    std::thread _builder;
};

}  // namespace services
