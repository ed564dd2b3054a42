#pragma once

#include <optional>

#include "model/OstrelAction.h"

namespace setup {

// The clone options page without its widgets: three check boxes (permission repair, users,
// all languages) loaded from the action, constrained by whether the source holds a system,
// written back at the forward step, which also picks the next page.
class CloneOptions {
  public:
    enum class NextPage { Languages, Summary };

    // The check boxes' states. languagesEnabled empty means "leave the box's enabled state
    // as it is".
    struct Boxes {
        bool repairPermissions = false;
        bool copyUsers = false;
        bool copyAllLanguages = false;
        bool repairEnabled = true;
        bool usersEnabled = true;
        std::optional<bool> languagesEnabled;
    };

    // The boxes on entry: each shows its action field; with a system on the source all three
    // are enabled; without one, repair is off and disabled, users on and disabled, languages
    // on (its enabled state untouched).
    static Boxes boxesOnEntry(const model::OstrelAction& action, bool sourceHoldsSystem);
    // The same, asking the system whether the action's source volume holds a system.
    static Boxes boxesOnEntry(const model::OstrelAction& action);

    // The forward step: the three fields take the boxes' states; the languages page follows
    // when all languages are not kept, else the summary.
    static NextPage apply(const Boxes& boxes, model::OstrelAction& action);
};

}  // namespace setup
