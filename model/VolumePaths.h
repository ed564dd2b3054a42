#pragma once

#include <string>
#include <vector>

#include "services/MountTable.h"

namespace model {

// Forms of a path relative to the volume that holds it.
class VolumePaths {
  public:
    VolumePaths() = delete;

    // An item path made relative to the mount point of the volume holding it, as the mount
    // table of this process says (/media/ann/Data/Users/ann gives /Users/ann, a volume's
    // mount point gives /); empty components do not count. A path of the start-up volume
    // comes back unchanged. Where no mounted volume holds the path, its text decides:
    // "/Volumes/<name>" or "/run/media/<user>/<name>" is replaced by "/" (literal,
    // case-sensitive); "/media" paths are left alone there, their depth being unknown.
    static std::string volumeRelativePath(const std::string& itemPath);
    // The same against a given mount table.
    static std::string volumeRelativePath(const std::string& itemPath,
                                          const std::vector<services::MountEntry>& table);
};

}  // namespace model
