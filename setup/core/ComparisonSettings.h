#pragma once

#include "setup/core/VolumePairSettings.h"

namespace setup {

// The comparison settings page without its widgets: both menus list every local volume
// (neither server nor Time Machine volumes), none disabled.
class ComparisonSettings : public VolumePairSettings {
  public:
    ComparisonSettings();

    // The forward step: the two compared volumes as source and destination, and the copy
    // options a comparison doesn't use fixed (no permission repair, all languages and no
    // language list, users copied). False, and the action unchanged, without two different
    // selections.
    bool applyTo(model::OstrelAction& action) const override;
};

}  // namespace setup
