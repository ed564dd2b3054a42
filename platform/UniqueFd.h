/*
 * Holds at most one file descriptor, with -1 meaning none. Moving hands it to the new owner, and
 * reset() or destruction closes it; release() gives it up without closing.
 */
#pragma once

#include <utility>

namespace platform {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    // The moved-from object holds -1, so its destructor closes nothing.
    UniqueFd(UniqueFd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other._fd, -1));
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(_fd, -1); }
    void reset(int fd = -1);

  private:
    int _fd = -1;
};

}  // namespace platform
