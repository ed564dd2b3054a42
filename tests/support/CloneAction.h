#pragma once

// The clone action the program tests hand to the runner and the command line, and the
// benchmark to the engine and the runner: everything copied, no filters, no permission repair.

#include <string>
#include <vector>

#include "model/OSLFilter.h"
#include "model/OstrelAction.h"

namespace testsupport {

inline model::OstrelAction wholeCloneAction(const std::string& source,
                                            const std::string& destination,
                                            const std::string& title) {
    model::OstrelAction action;
    action.setType(model::OstrelAction::kTypeClone);
    action.setTitle(title);
    action.setSourceVolumePath(source);
    action.setDestinationVolumePath(destination);
    action.setRepairSourcePermissions(false);
    action.setCopyUsers(true);
    action.setCopyAllLanguages(true);
    action.setFilters(std::vector<model::OSLFilter>{});
    return action;
}

}  // namespace testsupport
