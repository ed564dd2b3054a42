#include "setup/core/MiniSystemSettings.h"

namespace setup {

MiniSystemSettings::MiniSystemSettings()
    : _choice([](const VolumeSnapshot& s) { return VolumeMenus::forMiniSystem(s.local); }) {}

void MiniSystemSettings::rebuild() {
    _choice.install(VolumeSnapshot::readLocalVolumes());
}

void MiniSystemSettings::selectAction(const model::OstrelAction& action) {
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

bool MiniSystemSettings::applyTo(model::OstrelAction& action) const {
    if (!nextEnabled()) {
        return false;
    }
    action.setSourceVolumePath(_choice.selectedSource()->path);
    action.setDestinationVolumePath(_choice.selectedDestination()->path);
    action.setRepairSourcePermissions(false);
    return true;
}

}  // namespace setup
