#include "setup/core/ComparisonSettings.h"

namespace setup {

ComparisonSettings::ComparisonSettings()
    : _choice([](const VolumeSnapshot& s) { return VolumeMenus::forComparison(s.local); }) {}

void ComparisonSettings::rebuild() {
    _choice.install(VolumeSnapshot::readLocalVolumes());
}

void ComparisonSettings::selectAction(const model::OstrelAction& action) {
    if (const auto& source = action.sourceVolumePath()) {
        if (auto tag = _choice.menus().sourceTagOfPath(*source)) {
            _choice.selectSource(*tag);
        }
    }
    if (const auto& destination = action.destinationVolumePath()) {
        if (auto tag = _choice.menus().destinationTagOfPath(*destination, false)) {
            _choice.selectDestination(*tag);
        }
    }
}

bool ComparisonSettings::applyTo(model::OstrelAction& action) const {
    if (!nextEnabled()) {
        return false;
    }
    action.setSourceVolumePath(_choice.selectedSource()->path);
    action.setDestinationVolumePath(_choice.selectedDestination()->path);
    action.setRepairSourcePermissions(false);
    action.setCopyAllLanguages(true);
    action.setLanguages(std::nullopt);
    action.setCopyUsers(true);
    return true;
}

}  // namespace setup
