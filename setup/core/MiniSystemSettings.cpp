/*
 * Builds both menus from the snapshot's local volumes through VolumeMenus::forMiniSystem.
 */
#include "setup/core/MiniSystemSettings.h"

namespace setup {

MiniSystemSettings::MiniSystemSettings()
    : VolumePairSettings(
          [](const VolumeSnapshot& s) { return VolumeMenus::forMiniSystem(s.local); }) {}

}  // namespace setup
