#pragma once

#include <string>
#include <vector>

namespace setup {

// One item of a volume menu. Its label is `name` followed by the translated texts of
// `suffixKeys`, in order (each key is a localisation key whose text is appended as it is,
// leading space included).
struct VolumeMenuEntry {
    // The menu tag: the volume's index among the local volumes, or 1000 + its index among the
    // network volumes.
    int tag = 0;
    std::string path;
    std::string name;
    std::vector<std::string> suffixKeys;
    // A disabled item is listed but can't be chosen by the user.
    bool enabled = true;
    // The caution badge is drawn over the volume's icon.
    bool caution = false;
    bool network = false;

    bool operator==(const VolumeMenuEntry&) const = default;
};

}  // namespace setup
