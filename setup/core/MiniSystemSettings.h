#pragma once

#include "model/OstrelAction.h"
#include "setup/core/VolumeChoice.h"

namespace setup {

// The mini-system settings page without its widgets: both menus list the local volumes
// (neither server nor Time Machine volumes); a source must hold a system, a destination must
// not be "/" and must hold at least 10 GB. Owned by one thread, as its VolumeChoice.
class MiniSystemSettings {
  public:
    MiniSystemSettings();

    VolumeChoice& choice() { return _choice; }
    const VolumeChoice& choice() const { return _choice; }

    // Reads the volumes and installs them, on the owner thread, at once.
    void rebuild();
    // Selects the entries whose paths equal the action's source and destination.
    void selectAction(const model::OstrelAction& action);

    // The next step is allowed: the selected source holds a system, the selected destination
    // is enabled, and the tags differ. (A disabled first entry selected by default never
    // allows it.)
    bool nextEnabled() const { return _choice.canGoNext(); }

    // The forward step: source and destination paths from the selection, permission repair
    // off. False, and the action unchanged, when the next step is not allowed.
    bool applyTo(model::OstrelAction& action) const;

  private:
    VolumeChoice _choice;
};

}  // namespace setup
