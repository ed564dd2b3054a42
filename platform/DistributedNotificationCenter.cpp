/*
 * Posts a notification as one datagram to every socket that listeners left in a user's private
 * notification folder. postNotificationName opens the folder without following links and checks
 * its owner and write bits. It lists the user's sockets through that descriptor and sends the
 * name, a NUL and the object to each. When root posts for another user, the sending runs in a
 * forked child with that user's ids, and the count of reached listeners comes back as its exit
 * status. Sockets that refuse the datagram are unlinked.
 */
#include "platform/DistributedNotificationCenter.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

struct Recipient {
    std::string name;  // entry of the folder
    sockaddr_un address{};
};

// Reached through the open folder (/proc/self/fd/N/name), so that the folder's path can't be
// swapped for another between the listing and the sending.
std::vector<Recipient> listRecipients(int folderFd, uid_t user) {
    std::vector<Recipient> recipients;
    // The listing uses a duplicate because closedir closes its descriptor, and folderFd must stay
    // open for the sending and unlinking.
    int listingFd = ::dup(folderFd);
    if (listingFd < 0) {
        return recipients;
    }
    DIR* listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        ::close(listingFd);
        return recipients;
    }
    std::string prefix = "/proc/self/fd/" + std::to_string(folderFd) + "/";
    while (dirent* entry = ::readdir(listing)) {
        struct stat info {};
        // Entries are examined without following links, so a link is skipped; only sockets owned
        // by the user are kept.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode) || info.st_uid != user) {
            continue;
        }
        Recipient recipient;
        recipient.name = entry->d_name;
        std::string path = prefix + recipient.name;
        // The path plus its NUL must fit in sun_path; a longer one is skipped rather than cut.
        if (path.size() >= sizeof recipient.address.sun_path) {
            continue;
        }
        recipient.address.sun_family = AF_UNIX;
        std::memcpy(recipient.address.sun_path, path.c_str(), path.size() + 1);
        recipients.push_back(std::move(recipient));
    }
    ::closedir(listing);
    return recipients;
}

// Only system calls: this also runs in a child forked from a threaded process.
int sendToAll(int folderFd, const std::vector<Recipient>& recipients, const std::string& message) {
    int reached = 0;
    // One unbound socket serves all recipients. MSG_DONTWAIT makes a listener with a full queue
    // fail at once, uncounted, instead of blocking the post.
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return 0;
    }
    for (const Recipient& recipient : recipients) {
        ssize_t sent;
        do {
            sent = ::sendto(sock, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&recipient.address),
                            sizeof recipient.address);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0) {
            ++reached;
        } else if (errno == ECONNREFUSED) {
            // Nobody is bound there any more: a listener that ended without cleaning up.
            ::unlinkat(folderFd, recipient.name.c_str(), 0);
        }
    }
    ::close(sock);
    return reached;
}

// Root sends as the user: a socket the user planted in the folder, or a link to one, then
// gets no more than the user could send anyway.
int sendAsUser(int folderFd, const std::vector<Recipient>& recipients, const std::string& message,
               uid_t user, gid_t group) {
    pid_t child = ::fork();
    if (child < 0) {
        return 0;
    }
    if (child == 0) {
        // Groups are set before the user id, since once the ids are the user's the child can no
        // longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0) {
            ::_exit(255);
        }
        // The count leaves as the exit status, capped at 254 so that 255 only ever means dropping
        // privileges failed.
        int reached = sendToAll(folderFd, recipients, message);
        ::_exit(std::min(reached, 254));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    // A child killed by a signal, or one unable to drop privileges, counts as reaching nobody.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return 0;
    }
    return WEXITSTATUS(status);
}

}  // namespace

DistributedNotificationCenter::DistributedNotificationCenter(uid_t user)
    : DistributedNotificationCenter(defaultFolderForUser(user), user) {}

DistributedNotificationCenter::DistributedNotificationCenter(std::filesystem::path folder,
                                                             uid_t user)
    : _folder(std::move(folder)), _user(user) {}

std::filesystem::path DistributedNotificationCenter::defaultFolderForUser(uid_t user) {
    std::string id = std::to_string(user);
    std::filesystem::path runtime = "/run/user/" + id;
    struct stat info {};
    // lstat keeps a link at the runtime path from passing the check; a missing folder, or one of
    // another user, falls back to /tmp.
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user) {
        return runtime / "ostrel-notifications";
    }
    return "/tmp/ostrel-notifications-" + id;
}

int DistributedNotificationCenter::postNotificationName(std::string_view name,
                                                        std::string_view object) const {
    // A NUL in the name would move the split the listener makes at the first NUL. For example,
    // name "a" and object "bc" go out as the 4 bytes a, NUL, b, c.
    if (name.find('\0') != std::string_view::npos ||
        name.size() + 1 + object.size() > kMaxMessageBytes) {
        return 0;
    }
    UniqueFd folderFd(::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) {
        return 0;  // nobody has listened yet
    }
    struct stat info {};
    // The folder must belong to the user and have no group or other write bit (022), else nothing
    // is sent.
    if (::fstat(folderFd.get(), &info) != 0 || info.st_uid != _user || (info.st_mode & 022) != 0) {
        std::fprintf(stderr,
                     "DistributedNotificationCenter: %s is not a private folder of user %u; "
                     "nothing posted\n",
                     _folder.c_str(), static_cast<unsigned>(_user));
        return 0;
    }
    std::vector<Recipient> recipients = listRecipients(folderFd.get(), _user);
    if (recipients.empty()) {
        return 0;
    }
    std::string message(name);
    message.push_back('\0');
    message.append(object);
    // When root posts for another user, the sending happens in a child holding that user's ids and
    // the folder's group.
    if (::geteuid() == 0 && _user != 0) {
        return sendAsUser(folderFd.get(), recipients, message, _user, info.st_gid);
    }
    return sendToAll(folderFd.get(), recipients, message);
}

std::unique_ptr<DistributedNotificationListener> DistributedNotificationCenter::addObserver(
    std::string name, DistributedNotificationListener::Callback callback) const {
    auto listener = DistributedNotificationListener::open(_folder, _user);
    if (listener) {
        listener->observe(std::move(name), std::move(callback));
    }
    return listener;
}

}  // namespace platform
