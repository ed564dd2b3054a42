#include "model/VolumePaths.h"

#include <string_view>

namespace model {

std::string VolumePaths::volumeRelativePath(const std::string& itemPath) {
    constexpr std::string_view kVolumes = "/Volumes/";
    if (itemPath.compare(0, kVolumes.size(), kVolumes) != 0) {
        return itemPath;
    }
    // Components after "/", "Volumes" and the volume name, joined again; empty components
    // (doubled or trailing slashes) do not count, as in the platform's component split.
    std::string relative;
    int skipped = 0;
    std::size_t i = kVolumes.size();
    while (i < itemPath.size()) {
        std::size_t end = itemPath.find('/', i);
        if (end == std::string::npos) {
            end = itemPath.size();
        }
        if (end > i) {
            if (skipped == 0) {
                skipped = 1;  // the volume name
            } else {
                relative.push_back('/');
                relative.append(itemPath, i, end - i);
            }
        }
        i = end + 1;
    }
    return relative.empty() ? std::string("/") : relative;
}

}  // namespace model
