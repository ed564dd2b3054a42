#pragma once

#include <filesystem>
#include <string>

namespace runner {

// The runner's preferences domain, kept in the home folder of the real user who started the
// runner (the runner itself works as root).
class RunnerPreferences {
  public:
    static constexpr const char* kCompareFileSizeKey = "OSL4_CompareFileSize";
    static constexpr const char* kRelativePath = "Library/Preferences/com.vek.Ostrel-Action.plist";

    // The file under the real user's home folder; empty when the user has none.
    static std::filesystem::path defaultFile();

    explicit RunnerPreferences(std::filesystem::path file) : _file(std::move(file)) {}

    const std::filesystem::path& file() const { return _file; }

    // Stores "OSL4_CompareFileSize" = false when it has no value. The file is written with the
    // real user's rights, so that a link planted in the user's folders cannot make root write
    // elsewhere.
    bool registerDefaults() const;
    bool compareFileSize() const;
    // Gives an existing preferences file the owner and group of the home folder that holds it
    // and mode 0600. A link in the file's place is left alone.
    void fixOwnership() const;

  private:
    std::filesystem::path _file;
};

}  // namespace runner
