#pragma once

#include "model/OstrelAction.h"
#include "setup/core/VolumeChoice.h"

namespace setup {

// The comparison settings page without its widgets: both menus list every local volume
// (neither server nor Time Machine volumes), none disabled. Owned by one thread, as its
// VolumeChoice.
class ComparisonSettings {
  public:
    ComparisonSettings();

    VolumeChoice& choice() { return _choice; }
    const VolumeChoice& choice() const { return _choice; }

    // Reads the volumes and installs them, on the owner thread, at once.
    void rebuild();
    // Selects the entries whose paths equal the action's source and destination.
    void selectAction(const model::OstrelAction& action);

    // Both menus have a selection and the tags differ.
    bool nextEnabled() const { return _choice.canGoNext(); }

    // The forward step: the two compared volumes as source and destination, and the copy
    // options a comparison doesn't use fixed (no permission repair, all languages and no
    // language list, users copied). False, and the action unchanged, without two different
    // selections.
    bool applyTo(model::OstrelAction& action) const;

  private:
    VolumeChoice _choice;
};

}  // namespace setup
