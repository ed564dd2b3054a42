#pragma once

#include <string>
#include <utility>

namespace diskimage {

// The exit statuses of the disk-image tool; the usage text lists them for its callers.
enum ExitStatus : int {
    kSuccess = 0,
    kUsage = 1,         // an argument list the tool does not accept
    kMissing = 2,       // no image, not a disk image, nothing of ours mounted there
    kDamaged = 3,       // the image's description is unreadable or does not match the image
    kNoLoopDevice = 4,  // no free loop device
    kInUse = 5,         // mount point taken, or the image attached elsewhere
    kNoSpace = 6,       // not enough space where the image goes
    kExists = 7,        // an image is already there and -ov was not given
    kNotPermitted = 8,  // no administrator rights
    kFailed = 9,        // a system step failed (file system creation, mount, unmount, write)
};

// What one command ends with: its exit status, the one-line message for standard error when
// it failed, and what it prints on standard output when not asked to be quiet.
struct DiskImageOutcome {
    int status = kSuccess;
    std::string message;
    std::string output;

    static DiskImageOutcome failure(int status, std::string message) {
        return {status, std::move(message), {}};
    }
    bool succeeded() const { return status == kSuccess; }
};

}  // namespace diskimage
