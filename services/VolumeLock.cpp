/*
 * Takes a non-blocking flock on a volume's root folder and reports the outcome as a state and an
 * error number. The path form opens the folder and hands it to the descriptor form.
 */
#include "services/VolumeLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace services {

VolumeLock VolumeLock::lockExclusive(const std::string& rootPath) {
    int fd = ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        VolumeLock failed;
        // The state stays Failed, its default, and the open's errno is kept.
        failed._error = errno;
        return failed;
    }
    return lockExclusive(platform::UniqueFd(fd));
}

VolumeLock VolumeLock::lockExclusive(platform::UniqueFd root) {
    VolumeLock lock;
    if (!root) {
        lock._error = EBADF;
        return lock;
    }
    int result = 0;
    do {
        result = ::flock(root.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        lock._error = errno;
        // EWOULDBLOCK means another opening holds the lock.
        lock._state = lock._error == EWOULDBLOCK ? State::Busy : State::Failed;
        return lock;
    }
    lock._root = std::move(root);
    lock._state = State::Held;
    return lock;
}

void VolumeLock::release() {
    // Closing the only descriptor of the opening drops its lock.
    _root.reset();
    if (_state == State::Held) {
        _state = State::Failed;
    }
}

}  // namespace services
