#pragma once

#include "model/OstrelAction.h"
#include "setup/core/VolumeChoice.h"

namespace setup {

// A settings page that picks a source and a destination among the local volumes, without its
// widgets: the mini-system and comparison pages differ only by their menus' rules and by what
// the forward step fixes. Owned by one thread, as its VolumeChoice.
class VolumePairSettings {
  public:
    explicit VolumePairSettings(VolumeChoice::MenuBuilder menus);
    virtual ~VolumePairSettings() = default;

    VolumeChoice& choice() { return _choice; }
    const VolumeChoice& choice() const { return _choice; }

    // Reads the local volumes and installs them, on the owner thread, at once.
    void rebuild();
    // Selects the entries whose paths equal the action's source and destination.
    void selectAction(const model::OstrelAction& action);

    // The next step is allowed: both selected entries are enabled and the tags differ. (A
    // disabled first entry selected by default never allows it.)
    bool nextEnabled() const { return _choice.canGoNext(); }

    // The forward step: source and destination paths from the selection, permission repair
    // off. False, and the action unchanged, when the next step is not allowed.
    virtual bool applyTo(model::OstrelAction& action) const;

  private:
    VolumeChoice _choice;
};

}  // namespace setup
