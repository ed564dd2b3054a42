/*
 * The comparison page: a volume pair whose menus list local volumes only, and whose forward step
 * fixes the copy options a comparison ignores.
 */
#include "setup/core/ComparisonSettings.h"

namespace setup {

ComparisonSettings::ComparisonSettings()
    : VolumePairSettings(
          [](const VolumeSnapshot& s) { return VolumeMenus::forComparison(s.local); }) {}

bool ComparisonSettings::applyTo(model::OstrelAction& action) const {
    if (!VolumePairSettings::applyTo(action)) {
        return false;
    }
    action.setCopyAllLanguages(true);
    action.setLanguages(std::nullopt);
    action.setCopyUsers(true);
    return true;
}

}  // namespace setup
