#pragma once

#include <string>

#include "platform/UniqueFd.h"

namespace services {

// An exclusive advisory lock on a volume's root folder, so that two runs never write onto one
// destination at once. The lock lives as long as its descriptor: it goes when the holder
// releases it, is destroyed, or its process ends in any way. Locks taken through different
// openings of the same folder exclude each other, in one process as across processes.
class VolumeLock {
  public:
    enum class State {
        Held,    // this object holds the lock
        Busy,    // another holder has it
        Failed,  // the root could not be opened, or the file system refused the lock
    };

    // Opens the root (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) and takes the lock
    // without waiting.
    static VolumeLock lockExclusive(const std::string& rootPath);
    // The same on a root already held open; the lock keeps the descriptor.
    static VolumeLock lockExclusive(platform::UniqueFd root);

    VolumeLock() = default;
    VolumeLock(VolumeLock&&) noexcept = default;
    VolumeLock& operator=(VolumeLock&&) noexcept = default;

    State state() const { return _state; }
    bool isHeld() const { return _state == State::Held; }
    // The system's error number of a failure; 0 otherwise.
    int error() const { return _error; }
    // Gives the lock up now.
    void release();

  private:
    platform::UniqueFd _root;
    State _state = State::Failed;
    int _error = 0;
};

}  // namespace services
