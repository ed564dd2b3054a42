/*
 * Wraps a libmount monitor on the kernel mount table in a private Monitor struct. The constructor
 * sets the monitor up or drops it, fd exposes its descriptor, and changed drains the pending
 * events.
 */
#include "setup/core/MountWatch.h"

#include <libmount/libmount.h>

namespace setup {

struct MountWatch::Monitor {
    libmnt_monitor* monitor = nullptr;
    int fd = -1;

    ~Monitor() {
        if (monitor) {
            // Closes the descriptor handed out by fd() too.
            mnt_unref_monitor(monitor);
        }
    }
};

MountWatch::MountWatch() : _monitor(std::make_unique<Monitor>()) {
    _monitor->monitor = mnt_new_monitor();
    if (!_monitor->monitor || mnt_monitor_enable_kernel(_monitor->monitor, 1) != 0) {
        // Dropping the Monitor on any failure is what makes isValid false and fd -1.
        _monitor.reset();
        return;
    }
    _monitor->fd = mnt_monitor_get_fd(_monitor->monitor);
    if (_monitor->fd < 0) {
        _monitor.reset();
    }
}

MountWatch::~MountWatch() = default;

bool MountWatch::isValid() const {
    return _monitor != nullptr;
}

int MountWatch::fd() const {
    return _monitor ? _monitor->fd : -1;
}

bool MountWatch::changed() {
    if (!_monitor) {
        return false;
    }
    // The monitor's descriptor is non-blocking: mnt_monitor_next_change answers 1 once
    // nothing is pending.
    bool any = false;
    // Any nonzero answer, an error included, ends the drain.
    while (mnt_monitor_next_change(_monitor->monitor, nullptr, nullptr) == 0) {
        any = true;
    }
    return any;
}

}  // namespace setup
