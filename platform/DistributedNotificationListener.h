#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

// Receives the notifications posted to one user's notification folder (see
// DistributedNotificationCenter) through a datagram socket of its own in that folder.
// Callbacks run on the listener's own thread, one notification at a time.
class DistributedNotificationListener {
  public:
    using Callback = std::function<void(const std::string& name, const std::string& object)>;

    // Makes the folder when it is missing (the process must then run as owner) and binds a
    // socket in it. Nothing when the folder is not a real folder of owner closed to everyone
    // else, which is what lets listeners trust that only owner and root can post to them.
    static std::unique_ptr<DistributedNotificationListener> open(
        const std::filesystem::path& folder, uid_t owner);

    // Stops the thread and removes the socket; no callback runs after it returns.
    ~DistributedNotificationListener();
    DistributedNotificationListener(const DistributedNotificationListener&) = delete;
    DistributedNotificationListener& operator=(const DistributedNotificationListener&) = delete;

    // Calls back for every later notification of that name. Must not be called from a callback.
    void observe(std::string name, Callback callback);

    const std::filesystem::path& socketPath() const { return _socketPath; }

  private:
    DistributedNotificationListener(UniqueFd socket, UniqueFd stopEvent,
                                    std::filesystem::path socketPath, uid_t owner);
    void listen();
    void deliver(const std::string& name, const std::string& object);

    UniqueFd _socket;
    UniqueFd _stopEvent;
    std::filesystem::path _socketPath;
    uid_t _owner;
    std::mutex _mutex;
    std::vector<std::pair<std::string, Callback>> _observers;
    std::thread _thread;
};

}  // namespace platform
