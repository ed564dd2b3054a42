#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DistributedNotificationListener.h"

namespace platform {

// A local broadcast by name among the processes of one user, and root. Every listener has a
// datagram socket in the user's notification folder; posting sends one datagram to each.
// There is no daemon: a notification reaches the listeners that exist when it is posted.
//
// The folder belongs to the user and is closed to everyone else, so only the user's own
// processes and root can post. Root posts with the user's credentials (from a short-lived
// child), so that nothing the user places in the folder can make root write to a socket the
// user could not write to.
class DistributedNotificationCenter {
  public:
    // The notifications of one user, in that user's default folder.
    explicit DistributedNotificationCenter(uid_t user);
    // The notifications of one user in another folder (tests, private setups).
    DistributedNotificationCenter(std::filesystem::path folder, uid_t user);

    // "/run/user/<uid>/ostrel-notifications" when the user's runtime folder exists and is
    // theirs, else "/tmp/ostrel-notifications-<uid>".
    static std::filesystem::path defaultFolderForUser(uid_t user);

    const std::filesystem::path& folder() const { return _folder; }
    uid_t user() const { return _user; }

    // Sends the notification to every listener of the folder; returns how many received it.
    // A name holding a NUL byte, an oversized notification, a missing folder or one that is
    // not the user's reach nobody. Sockets of listeners that are gone are removed.
    int postNotificationName(std::string_view name, std::string_view object) const;

    // A listener in the folder already observing name; nothing when it can't listen.
    std::unique_ptr<DistributedNotificationListener> addObserver(
        std::string name, DistributedNotificationListener::Callback callback) const;

    // Largest name plus object accepted, in bytes.
    static constexpr std::size_t kMaxMessageBytes = 60 * 1024;

  private:
    std::filesystem::path _folder;
    uid_t _user;
};

}  // namespace platform
