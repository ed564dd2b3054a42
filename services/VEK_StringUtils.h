#pragma once

#include <optional>
#include <string>
#include <vector>

namespace services {

// The forms in which paths are shown to a person. Display names are the raw component names;
// the start-up volume is shown by its file-system label, else by the computer name.
class VEK_StringUtils {
  public:
    VEK_StringUtils() = delete;

    // ASCII letters made lower case, other bytes kept: for the case-blind tests on names the
    // system makes ("GUID_partition_scheme", language folders), never for display.
    static std::string lowercaseString(std::string text);

    // The display form: the display names of the path's components joined by "/", the first
    // being the volume's: a mounted volume in a volumes folder is named by its mount point's
    // last component ("Data/Users/ann" for /Volumes/Data/Users/ann, "Backup/x" for
    // /media/ann/Backup/x). Nothing and "" come back as they are; a path that does not exist
    // comes back unchanged.
    static std::optional<std::string> localizedPath(const std::optional<std::string>& path);
    // The display name of the last component; the raw last component when the path has no
    // display components.
    static std::string localizedNameAtPath(const std::string& path);

    // One entry per component, the volume's display name first; empty when the path does not
    // exist or is not absolute.
    static std::vector<std::string> componentsToDisplayForPath(const std::string& path);
    // The components of a path between its slashes, empty ones (doubled, leading or trailing
    // slashes) left out.
    static std::vector<std::string> nonEmptyComponents(const std::string& path);
    // The start-up volume's display name.
    static std::string startupVolumeDisplayName();
};

}  // namespace services
