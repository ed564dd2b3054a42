#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace engine {

// The folder "Library/Application Support/Ostrel 4/Logs" of the user who set up the action,
// where a run keeps its logs and its error report.
//
// The runner is root and the folder lies in a home folder the user controls, so nothing
// below the home folder is reached through a link: the folders are opened one by one without
// following links, and files are made and moved through the open folder, never by a path.
class LogsFolder {
  public:
    // With a home folder, what is made here gets its owner and group (files mode 0666,
    // folders 0750). Without one, the running process's home folder is used and new items
    // keep the process's defaults.
    explicit LogsFolder(const std::optional<std::string>& userHomePath);

    const std::filesystem::path& path() const { return _path; }

    // Opens the logs folder, making the missing folders below the home folder. Invalid when a
    // folder can't be made or opened, or one of them is a link.
    platform::UniqueFd open() const;

    // Makes a new file in the open folder with the user's owner, group and mode, open for
    // writing. Invalid when something already has the name.
    platform::UniqueFd createFile(int folderFd, const std::string& name) const;

    // The user whose programs read what is written here: the home folder's owner, else the
    // running process's real user.
    uid_t readerUid() const;

  private:
    std::filesystem::path _home;
    std::filesystem::path _path;
    std::optional<uid_t> _owner;
    std::optional<gid_t> _group;
};

}  // namespace engine
