#pragma once

#include <memory>

namespace setup {

// Tells when a volume is mounted or unmounted, through the kernel's mount-table monitor of
// this process's mount namespace (libmount). No thread and no polling loop: the owner waits
// on fd() with its own event loop (a socket notifier) and calls changed() when it is
// readable. Not thread-safe: one owner thread.
class MountWatch {
  public:
    // Starts watching. isValid() is false when the monitor can't be set up.
    MountWatch();
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    bool isValid() const;
    // Readable while a change is pending; -1 when invalid. Stays open for the object's life.
    int fd() const;
    // Consumes every pending change without blocking. True when the mount table changed
    // since the last call (a burst of mounts counts once); false when nothing is pending or
    // the watch is invalid.
    bool changed();

  private:
    struct Monitor;
    std::unique_ptr<Monitor> _monitor;
};

}  // namespace setup
