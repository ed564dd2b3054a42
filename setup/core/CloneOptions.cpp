/*
 * Turns an action's clone options into check-box states on entry, and writes them back on the
 * forward step, which also picks the next page.
 */
#include "setup/core/CloneOptions.h"

#include "services/VEK_FilesUtils.h"

namespace setup {

CloneOptions::Boxes CloneOptions::boxesOnEntry(const model::OstrelAction& action,
                                               bool sourceHoldsSystem) {
    Boxes boxes;
    boxes.repairPermissions = action.repairSourcePermissions();
    boxes.copyUsers = action.copyUsers();
    boxes.copyAllLanguages = action.copyAllLanguages();
    // With a system the boxes keep the action's values and all three are enabled; languagesEnabled
    // stays empty in both branches, so that box's state is never changed here.
    if (sourceHoldsSystem) {
        boxes.repairEnabled = true;
        boxes.usersEnabled = true;
        boxes.languagesEnabled = true;
        return boxes;
    }
    // A data volume has no permissions to repair, and its users and languages folders are
    // ordinary data: all of it is copied.
    boxes.repairPermissions = false;
    boxes.repairEnabled = false;
    boxes.copyUsers = true;
    boxes.usersEnabled = false;
    boxes.copyAllLanguages = true;
    return boxes;
}

CloneOptions::Boxes CloneOptions::boxesOnEntry(const model::OstrelAction& action) {
    const auto& source = action.sourceVolumePath();
    // An absent or empty source path counts as no system, without asking the file utilities.
    bool system =
        source && !source->empty() && services::VEK_FilesUtils::volumeContainsASystem(*source);
    return boxesOnEntry(action, system);
}

CloneOptions::NextPage CloneOptions::apply(const Boxes& boxes, model::OstrelAction& action) {
    action.setCopyAllLanguages(boxes.copyAllLanguages);
    action.setRepairSourcePermissions(boxes.repairPermissions);
    action.setCopyUsers(boxes.copyUsers);
    // Example: with all languages off the languages page follows so they can be picked; with it on
    // the summary follows directly.
    return boxes.copyAllLanguages ? NextPage::Summary : NextPage::Languages;
}

}  // namespace setup
