/*
 * Drives a VolumeChoice for a page that picks two volumes. rebuild reads and installs the volumes
 * on the calling thread, selectAction maps an action's stored paths back to menu tags, and applyTo
 * writes the current selection into the action. A path without a matching entry leaves that side's
 * selection as it was. applyTo is virtual, so a page can add its own changes to the forward step.
 */
#include "setup/core/VolumePairSettings.h"

#include <utility>

namespace setup {

VolumePairSettings::VolumePairSettings(VolumeChoice::MenuBuilder menus)
    : _choice(std::move(menus)) {}

void VolumePairSettings::rebuild() {
    // The read runs on the calling thread, so the call blocks until every volume has been
    // described.
    _choice.install(VolumeSnapshot::readLocalVolumes());
}

void VolumePairSettings::selectAction(const model::OstrelAction& action) {
    if (const auto& source = action.sourceVolumePath()) {
        if (auto tag = _choice.menus().sourceTagOfPath(*source)) {
            _choice.selectSource(*tag);
        }
    }
    if (const auto& destination = action.destinationVolumePath()) {
        // Only local destination entries are searched, matching the local-only menus these pages
        // build.
        if (auto tag = _choice.menus().destinationTagOfPath(*destination, false)) {
            _choice.selectDestination(*tag);
        }
    }
}

bool VolumePairSettings::applyTo(model::OstrelAction& action) const {
    // This guard also guarantees that both selected entries exist before they are dereferenced
    // below.
    if (!nextEnabled()) {
        return false;
    }
    action.setSourceVolumePath(_choice.selectedSource()->path);
    action.setDestinationVolumePath(_choice.selectedDestination()->path);
    action.setRepairSourcePermissions(false);
    return true;
}

}  // namespace setup
