/*
 * Binds a per-process datagram socket in a user's private notification folder and runs a thread
 * that receives notifications on it. open makes or checks the folder, turns on sender credentials
 * and binds the first free name of the form pid-attempt.sock. It hands the socket to the owner
 * when root opens it, then starts the thread. The thread polls the socket and an eventfd; the
 * destructor signals the eventfd, joins the thread and unlinks the socket. Each datagram from the
 * owner or root is split at its first NUL and passed to the callbacks observing that name, under a
 * mutex shared with observe.
 */
#include "platform/DistributedNotificationListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// This is larger than the biggest message a center sends (60 KiB plus one NUL), so any truncated
// datagram comes from elsewhere and is dropped.
constexpr std::size_t kReceiveBytes = 64 * 1024;

// Opens the folder, making it when it is missing, and checks that nobody but owner (and
// root) can enter it. A folder of ours that is too open is closed; one of someone else is
// refused, since anyone able to write into it could post or read notifications.
bool preparePrivateFolder(const std::filesystem::path& folder, uid_t owner) {
    // Only a folder this call made may be handed to owner below; an existing one must already be
    // theirs.
    bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        std::fprintf(stderr, "DistributedNotificationListener: can't create %s: %s\n",
                     folder.c_str(), std::strerror(errno));
        return false;
    }
    // O_NOFOLLOW refuses a link at the folder's path, and the checks that follow run on this
    // descriptor rather than on the path.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        std::fprintf(stderr, "DistributedNotificationListener: %s is not a folder\n",
                     folder.c_str());
        return false;
    }
    if (created && info.st_uid != owner && ::geteuid() == 0) {
        // Root listening on a user's behalf hands the new folder to that user.
        if (::fchown(fd.get(), owner, static_cast<gid_t>(-1)) != 0 ||
            ::fstat(fd.get(), &info) != 0) {
            return false;
        }
    }
    if (info.st_uid != owner) {
        std::fprintf(stderr,
                     "DistributedNotificationListener: %s belongs to user %u, not %u; not "
                     "listening\n",
                     folder.c_str(), static_cast<unsigned>(info.st_uid),
                     static_cast<unsigned>(owner));
        return false;
    }
    // Any group or other permission bit on the owner's folder is cleared; if that fails, the
    // listener is not opened.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<DistributedNotificationListener> DistributedNotificationListener::open(
    const std::filesystem::path& folder, uid_t owner) {
    if (!preparePrivateFolder(folder, owner)) {
        return nullptr;
    }
    UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        return nullptr;
    }
    int on = 1;
    // The kernel then tells us who sent each datagram.
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        return nullptr;
    }
    // A name left by a listener that died with the same process id is skipped, not reused:
    // its owner may still be alive in another pid namespace.
    std::filesystem::path socketPath;
    // Names run pid-0.sock, pid-1.sock and so on. EADDRINUSE moves on to the next attempt, and
    // 1000 taken names give up.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".sock";
        std::filesystem::path candidate = folder / name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the NUL, so a path of its full length is refused; the attempt
        // number only grows the name, so the loop stops here.
        if (candidate.native().size() >= sizeof address.sun_path) {
            std::fprintf(stderr, "DistributedNotificationListener: folder path too long: %s\n",
                         folder.c_str());
            return nullptr;
        }
        std::memcpy(address.sun_path, candidate.c_str(), candidate.native().size() + 1);
        if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            socketPath = candidate;
            break;
        }
        if (errno != EADDRINUSE) {
            return nullptr;
        }
    }
    if (socketPath.empty()) {
        return nullptr;
    }
    if (::geteuid() == 0 && owner != 0) {
        // Lets the user's own processes post to a listener that root opened for them.
        if (::lchown(socketPath.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
            ::unlink(socketPath.c_str());
            return nullptr;
        }
    }
    // Writing to this eventfd wakes the thread's poll when the listener is destroyed.
    UniqueFd stopEvent(::eventfd(0, EFD_CLOEXEC));
    if (!stopEvent) {
        ::unlink(socketPath.c_str());
        return nullptr;
    }
    std::unique_ptr<DistributedNotificationListener> listener(new DistributedNotificationListener(
        std::move(sock), std::move(stopEvent), std::move(socketPath), owner));
    // The thread gets a raw pointer; the destructor joins it before any member is destroyed, so
    // the object outlives every use.
    listener->_thread = std::thread([raw = listener.get()] { raw->listen(); });
    return listener;
}

DistributedNotificationListener::DistributedNotificationListener(UniqueFd socket,
                                                                 UniqueFd stopEvent,
                                                                 std::filesystem::path socketPath,
                                                                 uid_t owner)
    : _socket(std::move(socket)),
      _stopEvent(std::move(stopEvent)),
      _socketPath(std::move(socketPath)),
      _owner(owner) {}

DistributedNotificationListener::~DistributedNotificationListener() {
    std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable. EINTR is retried so the thread is surely woken, since
    // otherwise the join below would wait forever.
    while (::write(_stopEvent.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (_thread.joinable()) {
        _thread.join();
    }
    ::unlink(_socketPath.c_str());
}

void DistributedNotificationListener::observe(std::string name, Callback callback) {
    std::lock_guard lock(_mutex);
    _observers.emplace_back(std::move(name), std::move(callback));
}

void DistributedNotificationListener::listen() {
    std::vector<char> buffer(kReceiveBytes);
    for (;;) {
        // Both descriptors are polled with no timeout. The stop event is checked first, so once
        // stopping begins a pending datagram is left unread.
        pollfd fds[2] = {{_socket.get(), POLLIN, 0}, {_stopEvent.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        iovec data{buffer.data(), buffer.size()};
        // The buffer has room for one credentials message, aligned as the CMSG macros expect.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // A failed read goes back to poll instead of blocking, and MSG_CMSG_CLOEXEC closes on exec
        // any descriptor a sender attaches.
        ssize_t received = ::recvmsg(_socket.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (received < 0) {
            continue;
        }
        // A datagram cut short, or carrying more control data than one credential, is dropped
        // whole.
        if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
            continue;
        }
        bool known = false;
        ucred sender{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof sender)) {
                std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
                known = true;
            }
        }
        // The folder already keeps others out; this also holds when someone opened it up.
        if (!known || (sender.uid != _owner && sender.uid != 0)) {
            continue;
        }
        const char* begin = buffer.data();
        const char* end = begin + received;
        // The first NUL splits the datagram: the name is before it, and the object after it may
        // itself hold NULs. For example, a, NUL, b, c gives name "a" and object "bc". A datagram
        // with no NUL is ignored.
        const char* separator = static_cast<const char*>(std::memchr(begin, '\0', received));
        if (separator == nullptr) {
            continue;
        }
        deliver(std::string(begin, separator), std::string(separator + 1, end));
    }
}

void DistributedNotificationListener::deliver(const std::string& name, const std::string& object) {
    // Matching callbacks are copied under the lock and called after it is released, so a slow
    // callback doesn't hold up observe.
    std::vector<Callback> matching;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [observed, callback] : _observers) {
            if (observed == name) {
                matching.push_back(callback);
            }
        }
    }
    for (const auto& callback : matching) {
        callback(name, object);
    }
}

}  // namespace platform
