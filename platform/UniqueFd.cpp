#include "platform/UniqueFd.h"

#include <unistd.h>

namespace platform {

void UniqueFd::reset(int fd) {
    if (_fd >= 0) {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        ::close(_fd);
    }
    _fd = fd;
}

}  // namespace platform
