#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

namespace platform {

// A folder held open, and the only way the copy walk reaches anything: every item is named
// relative to an open folder, and every folder below a held volume root is opened from its
// parent's descriptor. Opening never follows a symbolic link and never crosses into another
// file system (a mount point, a bind mount included, answers EXDEV), so a name swapped for a
// link while a walk runs leads nowhere, and nothing outside the held volume is ever reached.
//
// The path is kept for messages, logs and reports only; no call here ever resolves it.
class OpenFolder {
  public:
    // Opens the folder at a full path, a final link not followed. The volume roots of a run
    // are opened this way, once. Nothing with *error set when it is absent, not a folder, a
    // link, or can't be opened.
    static std::optional<OpenFolder> open(const std::string& path, int* error = nullptr);

    OpenFolder(OpenFolder&&) = default;
    OpenFolder& operator=(OpenFolder&&) = default;

    // The folder `name` inside this one. ELOOP for a link, ENOTDIR for another kind, EXDEV for
    // the mount point of another file system, ENOENT when it is gone.
    std::optional<OpenFolder> openChild(const std::string& name, int* error = nullptr) const;

    // A descriptor (O_PATH, no access) on the item at `relative` below this folder, reached
    // component by component under the same rules: no link, no other file system, never
    // above this folder. Invalid with *error set otherwise.
    UniqueFd openBeneath(const std::string& relative, int* error = nullptr) const;

    // The names inside, "." and ".." left out, in the file system's order. Nothing with
    // *error set when the folder can't be read: an unreadable folder is never an empty one.
    std::optional<std::vector<std::string>> list(int* error = nullptr) const;

    // The status of the entry `name`, its link not followed.
    std::optional<FileStatus> statusOf(const std::string& name, int* error = nullptr) const;
    // The status of the folder itself.
    std::optional<FileStatus> status(int* error = nullptr) const;

    int fd() const { return _fd.get(); }
    const std::string& path() const { return _path; }
    // The display path of an entry.
    std::string pathOf(const std::string& name) const { return pathIn(_path, name); }
    // The path of the entry `name` of the folder at `folder`, made in one allocation: a walk
    // makes one per item and side.
    static std::string pathIn(const std::string& folder, const std::string& name);

  private:
    OpenFolder(UniqueFd fd, std::string path) : _fd(std::move(fd)), _path(std::move(path)) {}

    UniqueFd _fd;
    std::string _path;
};

}  // namespace platform
