/*
 * Drives the clone settings page through a VolumeChoice that holds the menus and their selections.
 * The constructor gives it the rule for building menus from a volume snapshot, and rebuild feeds
 * it a fresh snapshot. selectAction and loadAction map the action's paths to menu tags and select
 * them. chooseDestination and applyTo go the other way, writing the selections into the action.
 */
#include "setup/core/CloneSettings.h"

namespace setup {

CloneSettings::CloneSettings()
    : _choice([](const VolumeSnapshot& s) {
          // The source menu comes from local volumes, the destination menu from local and network
          // ones.
          return VolumeMenus::forCloneSettings(s.local, s.network);
      }) {}

void CloneSettings::rebuild() {
    _choice.install(VolumeSnapshot::readForCloneSettings());
}

void CloneSettings::selectAction(const model::OstrelAction& action) {
    const VolumeMenus& menus = _choice.menus();
    if (const auto& source = action.sourceVolumePath()) {
        if (auto tag = menus.sourceTagOfPath(*source)) {
            _choice.selectSource(*tag);
        }
    }
    const auto& destination =
        action.isRemoteCopy() ? action.destinationRemotePath() : action.destinationVolumePath();
    if (destination) {
        if (auto tag = menus.destinationTagOfPath(*destination, action.isRemoteCopy())) {
            _choice.selectDestination(*tag);
        }
    }
}

bool CloneSettings::chooseDestination(int tag, model::OstrelAction& action) {
    if (!_choice.selectDestination(tag)) {
        return false;
    }
    // A failed selection has already returned, so the selected entry is the one just chosen.
    if (_choice.selectedDestination()->network) {
        action.setIsRemoteCopy(true);
    } else {
        action.setIsRemoteCopy(false);
        // Going back to a local destination drops any remote path left by an earlier network
        // choice.
        action.setDestinationRemotePath(std::nullopt);
    }
    return true;
}

CloneSettings::LoadResult CloneSettings::loadAction(const model::OstrelAction& action) {
    LoadResult result;
    // Same volumes end the load before any selection, so the menus keep what they had and the
    // result's nextEnabled stays false.
    if (action.sourceVolumePath() == action.destinationVolumePath()) {
        result.sameVolumes = true;
        result.statusKeys = {kSameVolumesKey};
        result.colour = StatusColour::Red;
        result.selectHeading = true;
        return result;
    }
    const VolumeMenus& menus = _choice.menus();
    if (const auto& source = action.sourceVolumePath()) {
        if (auto tag = menus.sourceTagOfPath(*source)) {
            // sourceFound needs both a matching tag and a successful selection; a listed entry the
            // selection refuses counts as missing.
            result.sourceFound = _choice.selectSource(*tag);
        }
    }
    const auto& destination =
        action.isRemoteCopy() ? action.destinationRemotePath() : action.destinationVolumePath();
    if (destination) {
        if (auto tag = menus.destinationTagOfPath(*destination, action.isRemoteCopy())) {
            result.destinationFound = _choice.selectDestination(*tag);
        }
    }
    // Read after both selections, so it reflects them.
    result.nextEnabled = nextEnabled();
    if (result.sourceFound && result.destinationFound) {
        result.statusKeys = {kLoadOkKey};
        result.colour = StatusColour::Green;
        return result;
    }
    result.colour = StatusColour::Red;
    result.selectHeading = true;
    // With both missing the two keys come source first, shown one after another in red.
    if (!result.sourceFound) {
        result.statusKeys.push_back(kSourceMissingKey);
    }
    if (!result.destinationFound) {
        result.statusKeys.push_back(kDestinationMissingKey);
    }
    return result;
}

bool CloneSettings::applyTo(model::OstrelAction& action) const {
    // Checked first so that both selections exist before their pointers are used.
    if (!nextEnabled()) {
        return false;
    }
    const VolumeMenuEntry* source = _choice.selectedSource();
    const VolumeMenuEntry* destination = _choice.selectedDestination();
    action.setSourceVolumePath(source->path);
    if (destination->network) {
        action.setIsRemoteCopy(true);
        action.setDestinationRemotePath(destination->path);
    } else {
        action.setIsRemoteCopy(false);
        action.setDestinationRemotePath(std::nullopt);
    }
    // For a network destination the volume path gets the same entry path as the remote path.
    action.setDestinationVolumePath(destination->path);
    return true;
}

}  // namespace setup
