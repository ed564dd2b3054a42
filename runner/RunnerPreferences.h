#pragma once

#include <filesystem>
#include <string>

namespace runner {

// The runner's preferences domain, kept in the home folder of the user who started the runner
// (the runner itself works as root). Root reaches the file only through descriptors: the home
// folder comes from the account database, nothing below it is reached through a link, and
// only a regular file is read or changed.
class RunnerPreferences {
  public:
    static constexpr const char* kCompareFileSizeKey = "OSL4_CompareFileSize";
    static constexpr const char* kRelativePath = "Library/Preferences/com.vek.Ostrel-Action.plist";

    // The file under the invoking user's home folder (RunnerCommandLine::invokingUserHome).
    static std::filesystem::path defaultFile();

    // A file whose path ends with kRelativePath lies in the home folder above it; any other
    // file is reached below its own folder.
    explicit RunnerPreferences(std::filesystem::path file);

    const std::filesystem::path& file() const { return _file; }

    // Stores "OSL4_CompareFileSize" = false when it has no value. Made folders and the file get
    // the home folder's owner and group; a link or FIFO in the file's place is replaced, never
    // followed.
    bool registerDefaults() const;
    // False when the file is absent or not a regular file.
    bool compareFileSize() const;
    // Gives an existing preferences file the owner and group of the home folder that holds it
    // and mode 0600. A link, a FIFO or a file with other names (hard links) or of another owner
    // than root or the home folder's is left alone.
    void fixOwnership() const;

  private:
    std::filesystem::path _file;
    std::filesystem::path _home;
    std::filesystem::path _relative;
};

}  // namespace runner
