#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/InodeFlags.h"

namespace testsupport {

// Clears the flags of everything below a folder so that it can be removed.
inline void unlockTree(const std::filesystem::path& root) {
    std::error_code error;
    platform::InodeFlags::write(root.string(), 0);
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink()) {
            platform::InodeFlags::write(it->path().string(), 0);
        }
    }
}

// A fresh folder under the temporary folder, removed with everything in it (locked items
// unlocked first) when it goes.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (!_path.empty()) {
            unlockTree(_path);
            std::error_code ignored;
            std::filesystem::remove_all(_path, ignored);
        }
    }

    const std::string& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(_path) / name;
    }

  private:
    std::string _path;
};

}  // namespace testsupport
