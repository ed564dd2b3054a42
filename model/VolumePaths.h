#pragma once

#include <string>

namespace model {

// Forms of a path relative to the volume that holds it.
class VolumePaths {
  public:
    VolumePaths() = delete;

    // An item path with its "/Volumes/<name>" replaced by "/" (/Volumes/Data/Users/ann gives
    // /Users/ann, /Volumes/Data gives /); a path of the start-up volume comes back unchanged.
    // The prefix test is literal and case-sensitive.
    static std::string volumeRelativePath(const std::string& itemPath);
};

}  // namespace model
