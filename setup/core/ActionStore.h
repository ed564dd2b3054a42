#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/OstrelAction.h"
#include "platform/UniqueFd.h"
#include "setup/core/SetupUserFolder.h"

namespace setup {

// The wizard's action files: "Library/Application Support/Ostrel 4" under the home folder of
// the user who runs the wizard (from the account database, never from an action or the
// environment), with its folders "Temporary Actions" (status 0) and "Saved Actions"
// (status 1); any other status keeps its file in "Ostrel 4" itself. A file is named by the
// action's UUID with the extension "osl4actions".
//
// The folders lie in a home folder that its user controls, so nothing below the home folder
// is reached through a link: every folder is opened without following a link (a link or
// anything but a folder in a folder's place makes it unusable), missing ones are made for
// that user, files are written under a fresh name made exclusively and renamed into place,
// read only when they are regular files, and removed through their open folder. When the
// wizard runs as root for another user (pkexec), what it makes is given to that user.
//
// Stateless beyond the home folder: every operation may run on any thread.
class ActionStore {
  public:
    enum class Folder { Temporary, Saved, Application };

    // Why a save failed.
    enum class SaveError {
        None,
        // A folder on the way is missing and can't be made, is a link, or is not a folder.
        FolderUnusable,
        // The action can't be archived.
        CannotEncode,
        // The file can't be written in full (disk full, read-only, no permission...).
        CannotWrite,
    };

    // The result of a save: the full path of the written file, or why nothing was saved.
    struct SaveResult {
        std::optional<std::filesystem::path> file;
        SaveError error = SaveError::None;
        bool saved() const { return file.has_value(); }
    };

    // An action file found in a folder, named by its file name (which is what is removed
    // later, never a name rebuilt from the file's contents).
    struct StoredFile {
        Folder folder = Folder::Temporary;
        std::string name;
        bool operator==(const StoredFile&) const = default;
    };
    struct ListedAction {
        model::OstrelAction action;
        StoredFile file;
    };

    static constexpr const char* kTemporaryFolderName = "Temporary Actions";
    static constexpr const char* kSavedFolderName = "Saved Actions";
    static constexpr const char* kApplicationFolder = SetupUserFolder::kRelativePath;
    static constexpr mode_t kFolderMode = 0700;
    static constexpr mode_t kFileMode = 0600;
    // Larger files are not action files: they are skipped unread.
    static constexpr std::uintmax_t kMaxActionFileBytes = 16u << 20;
    // Localisation keys of the alert shown when saving fails (title, message per error).
    static constexpr const char* kSaveFailedTitleKey = "Action not saved Title";
    static constexpr const char* kFolderUnusableKey = "Action not saved folder unusable";
    static constexpr const char* kCannotEncodeKey = "Action not saved cannot encode";
    static constexpr const char* kCannotWriteKey = "Action not saved cannot write";
    // The localisation key of the format that titles an action run without a user save.
    static constexpr const char* kTitleFormatKey = "Action Title Format";

    // The store of the user running the wizard: the invoking user (PKEXEC_UID when it names
    // a known user, else the real user id) and that user's home folder from the account
    // database (the running process's home folder when the database has none).
    ActionStore();
    // The store below the given home folder, made for the running process's own user (for
    // tests and for callers that know the home folder).
    explicit ActionStore(std::filesystem::path home);

    const std::filesystem::path& home() const { return _home; }
    // "<home>/Library/Application Support/Ostrel 4".
    std::filesystem::path applicationFolder() const;
    // The full path of a folder.
    std::filesystem::path folderPath(Folder folder) const;

    static Folder folderForStatus(std::int64_t status);
    // "Temporary Actions", "Saved Actions", or "" for the application folder.
    static const char* folderName(Folder folder);
    // "<UUID>.osl4actions".
    static std::string fileNameFor(const std::string& uuid);
    // The localisation key of the alert message for a failed save; null for None.
    static const char* reasonKey(SaveError error);

    // Opens a folder, making the missing folders from the home folder down (for the user,
    // mode 0700). Invalid when one of them can't be made or opened or is a link.
    platform::UniqueFd openFolder(Folder folder) const;
    // Makes both action folders when missing. False when one of them is unusable.
    bool makeActionFolders() const;

    // Saves the action in the folder its status names: a fresh UUID goes into the action,
    // then the archive is written to "<UUID>.osl4actions" (a temporary file made
    // exclusively, renamed into place). Nothing is reported as saved that was not written in
    // full; on failure no file is left behind and the action keeps its new UUID.
    SaveResult saveAction(model::OstrelAction& action) const;
    // Run without a user save: title, now as last execution, status 0, then saveAction.
    SaveResult saveForRun(model::OstrelAction& action, const std::string& title) const;
    // Saved by the user under a title: title, now as last execution, status 1, saveAction.
    SaveResult saveByUser(model::OstrelAction& action, const std::string& title) const;

    // The two texts that fill the run title's format: the last components of the display
    // forms of the source and destination volume paths (for a network copy, before its
    // destination becomes the image's volume, the network volume). Empty texts for absent
    // paths. The save panel
    // proposes the same title as its default name.
    static std::pair<std::string, std::string> runTitleArguments(const model::OstrelAction& action);
    // Every regular file of the folder whose name ends in ".osl4actions" and that reads as
    // an action, in the folder's listing order. Unreadable files are skipped; a folder that
    // can't be opened gives an empty list.
    std::vector<ListedAction> list(Folder folder) const;

    // Removes one listed file through its open folder (a link in its place is removed, never
    // followed). False when it could not be removed; an absent file counts as removed.
    bool remove(const StoredFile& file) const;
    // Removes each file; failures are ignored.
    void removeFiles(const std::vector<StoredFile>& files) const;

  private:
    std::filesystem::path _home;
    // The owner given to what is made; none when the process makes it as itself.
    std::optional<std::pair<uid_t, gid_t>> _owner;
};

}  // namespace setup
