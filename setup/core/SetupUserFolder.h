#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace setup {

// The per-user folder of the wizard, "Library/Application Support/Ostrel 4" under the home
// folder, and the safe way to write there.
//
// The wizard runs as the user, in folders the user (and whatever the user runs) controls: a
// name below the home folder may have been replaced by a symbolic link. Nothing below the home
// folder is ever reached through a link: folders are opened one by one without following links
// (a link or other item in a folder's place makes the folder unusable), and files are replaced
// atomically through the open folder.
class SetupUserFolder {
  public:
    static constexpr const char* kRelativePath = "Library/Application Support/Ostrel 4";
    static constexpr const char* kLogsFolder = "Logs";
    static constexpr const char* kFiltersFolder = "Filters";
    // Folders made here are the user's alone.
    static constexpr unsigned kFolderMode = 0700;

    // The home folder of the user running the wizard (the invoking user when root acts for
    // one), from the account database (where the runner also looks for it), else $HOME, else
    // "/".
    static std::string homeFolder();

    // Rooted at the given home folder; without one, at homeFolder().
    explicit SetupUserFolder(std::optional<std::string> home = std::nullopt);

    const std::filesystem::path& home() const { return _home; }
    // home/Library/Application Support/Ostrel 4
    std::filesystem::path path() const;
    // path()/sub
    std::filesystem::path pathOf(const std::string& sub) const;

    // Opens path()/sub (sub may be empty or hold several components), making the missing
    // folders below the home folder when `make` is true. Invalid when a folder is missing
    // (and not made), is not a folder, or is a link.
    platform::UniqueFd openFolder(const std::string& sub, bool make) const;

  private:
    std::filesystem::path _home;
};

// What became of a write: saved, or why not. A file that could not be written is never
// reported as saved.
struct SaveOutcome {
    bool saved = false;
    // Empty when saved; otherwise a sentence for the user saying which step failed and where.
    std::string why;

    explicit operator bool() const { return saved; }
};

}  // namespace setup
