#pragma once

#include <string>
#include <vector>

#include "model/OstrelAction.h"
#include "setup/core/VolumeChoice.h"

namespace setup {

// The clone settings page without its widgets: the source menu of local volumes, the
// destination menu of local then network volumes, and what a selection or a loaded action
// does to the page's action. Owned by one thread, as its VolumeChoice.
class CloneSettings {
  public:
    // Localisation keys of the status line.
    static constexpr const char* kSameVolumesKey = "Same Source and Destination.";
    static constexpr const char* kLoadOkKey = "Previously load OK";
    static constexpr const char* kSourceMissingKey = "Previously load src missing";
    static constexpr const char* kDestinationMissingKey = "Previously load dst missing";

    enum class StatusColour { None, Green, Red };

    // What showing a loaded action found: its status text (the translated keys one after
    // another), its colour, and whether the previous-actions menu goes back to its heading.
    struct LoadResult {
        bool sourceFound = false;
        bool destinationFound = false;
        bool sameVolumes = false;
        std::vector<std::string> statusKeys;
        StatusColour colour = StatusColour::None;
        bool selectHeading = false;
        bool nextEnabled = false;
    };

    CloneSettings();

    VolumeChoice& choice() { return _choice; }
    const VolumeChoice& choice() const { return _choice; }

    // Reads the volumes and installs them, on the owner thread, at once.
    void rebuild();

    // Selects the entries the action names: its source among the local volumes; its
    // destination among the network volumes by destinationRemotePath for a network copy,
    // else among the local ones. A path that isn't listed leaves that menu's selection.
    void selectAction(const model::OstrelAction& action);

    // The user chose a destination: a network entry marks the action as a network copy; a
    // local one clears the mark and the remote path. False when there is no such entry.
    bool chooseDestination(int tag, model::OstrelAction& action);

    // Shows a loaded action: selects its volumes (selectAction) and says what was found.
    // Same source and destination paths select nothing and disable the next step.
    LoadResult loadAction(const model::OstrelAction& action);

    // The next step is allowed: two different enabled entries are selected.
    bool nextEnabled() const { return _choice.canGoNext(); }

    // The forward step: writes the selected source and destination into the action; for a
    // network destination also sets isRemoteCopy and destinationRemotePath, for a local one
    // clears them. False, and the action unchanged, without two different selections.
    bool applyTo(model::OstrelAction& action) const;

  private:
    VolumeChoice _choice;
};

}  // namespace setup
