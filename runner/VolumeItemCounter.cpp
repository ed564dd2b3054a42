/*
 * Counts a volume's files and folders on a thread that the constructor starts; the thread adds to
 * atomic counters, and counts and splitOf read them only after the walk has set the done flag. The
 * destructor raises the stop flag and joins, and a walk that was stopped leaves done false, so it
 * never reports counts.
 */
#include "runner/VolumeItemCounter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/UniqueFd.h"

namespace runner {

// _thread is the last member declared, so the path and the counters are built before walk starts
// running on it.
VolumeItemCounter::VolumeItemCounter(std::string volumePath)
    : _volumePath(std::move(volumePath)), _thread([this] { walk(); }) {}

VolumeItemCounter::~VolumeItemCounter() {
    _stop = true;
    // Joins before the members go away, since the walk reads _volumePath and writes the counters.
    _thread.join();
}

std::optional<VolumeItemCounter::Counts> VolumeItemCounter::counts() const {
    // _done is set only after the last increment, so counts read after it are final.
    if (!_done) {
        return std::nullopt;
    }
    return Counts{_files.load(), _folders.load()};
}

std::optional<VolumeItemCounter::Counts> VolumeItemCounter::splitOf(
    std::uint64_t usedInodes) const {
    auto walked = counts();
    if (!walked) {
        return std::nullopt;
    }
    std::uint64_t total = walked->files + walked->folders;
    if (usedInodes == 0 || total == 0) {
        return walked;
    }
    // Example: a walk of 300 files and 100 folders with 1,000,000 used inodes gives 250,000
    // folders and 750,000 files; the folder share is truncated toward zero.
    auto folders = static_cast<std::uint64_t>(static_cast<double>(usedInodes) *
                                              static_cast<double>(walked->folders) /
                                              static_cast<double>(total));
    return Counts{usedInodes - folders, folders};
}

void VolumeItemCounter::walk() {
    // Folders still to read are kept as paths, not open descriptors, so that a wide tree
    // cannot run the process out of descriptors. The walk stays on the volume's file system:
    // other volumes mounted inside it (and /proc, /sys on the start-up volume) are skipped.
    struct stat rootInfo {};
    // An unreadable root still counts as finished, with zero counts, so splitOf then hands back
    // those zeros.
    if (::lstat(_volumePath.c_str(), &rootInfo) != 0) {
        _done = true;
        return;
    }
    // The root itself counts as one folder.
    _folders = 1;
    std::vector<std::string> pending{_volumePath};
    while (!pending.empty() && !_stop) {
        std::string path = std::move(pending.back());
        pending.pop_back();
        platform::UniqueFd folder(
            ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Folders that cannot be opened (a symbolic link, because of O_NOFOLLOW, or no permission)
        // are skipped; they were already counted when met.
        DIR* listing = folder ? ::fdopendir(folder.get()) : nullptr;
        if (listing == nullptr) {
            continue;
        }
        int fd = folder.release();  // now owned by the listing
        while (dirent* entry = ::readdir(listing)) {
            std::string_view name = entry->d_name;
            if (_stop) {
                break;
            }
            if (name == "." || name == "..") {
                continue;
            }
            unsigned char type = entry->d_type;
            struct stat info {};
            // DT_UNKNOWN needs a stat to learn the kind; a DT_DIR needs one too, for its device
            // number below. Without following links, a link to a folder counts as a file.
            if (type == DT_UNKNOWN || type == DT_DIR) {
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
            }
            if (type != DT_DIR) {
                ++_files;
                continue;
            }
            ++_folders;
            // A folder on another device (a mount point) is counted but not entered.
            if (info.st_dev == rootInfo.st_dev) {
                // Avoids a doubled slash when the root is "/".
                pending.push_back(path == "/" ? "/" + std::string(name)
                                              : path + "/" + std::string(name));
            }
        }
        ::closedir(listing);
    }
    _done = !_stop;
}

}  // namespace runner
