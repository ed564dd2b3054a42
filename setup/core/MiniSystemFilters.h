#pragma once

#include <string>
#include <vector>

#include "model/OSLFilter.h"
#include "model/OstrelAction.h"

namespace setup {

// The filters every mini-system copy gets before the user's own: folders kept empty or not
// created, then one no-creation filter per other maker's application on the source.
class MiniSystemFilters {
  public:
    MiniSystemFilters() = delete;

    // The 21 fixed filters, in their order (types 14 "kept empty" and 13 "not created";
    // paths relative to the source volume).
    static std::vector<model::OSLFilter> fixedList();

    // For a mini-system action: the fixed list followed by one no-creation filter per path
    // of otherMakersApplications, in the order given (the filters page computes them for the
    // action's source, relative to the volume); a path that is not absolute or is empty is
    // left out. For any other type of action: an empty list.
    static std::vector<model::OSLFilter> defaultFiltersForMiniOS(
        const model::OstrelAction& action, const std::vector<std::string>& otherMakersApplications);
};

}  // namespace setup
