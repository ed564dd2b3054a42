#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Reading folders.
class Directory {
  public:
    Directory() = delete;

    // The names in the folder, "." and ".." left out, in the order the file system lists
    // them. Follows a final link. Nothing when the folder cannot be opened or read, with
    // *error set (ENOENT, ENOTDIR, EACCES...).
    static std::optional<std::vector<std::string>> list(const std::string& path,
                                                        int* error = nullptr);
};

}  // namespace platform
