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
// following links (a planted link or FIFO in a folder's place makes the folder unusable, it is
// never followed nor waited on), and files are made and moved through the open folder, never by
// a path. The home folder itself is taken as given: the runner hands over the invoking user's
// own home from the account database, never one read from an action file.
class LogsFolder {
  public:
    // The run log is the user's alone; the error report may be read by the user's group.
    static constexpr mode_t kRunLogMode = 0600;
    static constexpr mode_t kReportMode = 0644;
    static constexpr mode_t kFolderMode = 0750;

    // With a home folder, what is made here gets its owner and group and the modes above.
    // Without one, the running process's home folder is used and new items keep the
    // process's owner and get the modes above less the umask.
    explicit LogsFolder(const std::optional<std::string>& userHomePath);

    const std::filesystem::path& path() const { return _path; }

    // Opens the logs folder, making the missing folders below the home folder. Invalid when a
    // folder can't be made or opened, or one of them is a link.
    platform::UniqueFd open() const;

    // Makes a new file in the open folder with the user's owner and group and the given mode,
    // open for writing. Invalid when something already has the name (a link or a FIFO
    // included: nothing is followed and nothing is opened but the new file).
    platform::UniqueFd createFile(int folderFd, const std::string& name, mode_t mode) const;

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
