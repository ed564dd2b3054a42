/*
 * Builds the default filter list for mini-system copies. A fixed table of volume-relative folders,
 * each kept empty or not created, becomes OSLFilter objects in table order, followed by one
 * no-creation filter per application path passed in.
 */
#include "setup/core/MiniSystemFilters.h"

namespace setup {

namespace {

using model::OSLFilter;

// One row of the fixed table: an OSLFilter type and a path from the volume root.
struct FixedFilter {
    std::int32_t type;
    const char* path;
};

constexpr std::int32_t kEmpty = OSLFilter::kEmptyFolderFilter;
constexpr std::int32_t kNoCreation = OSLFilter::kNoCreationFolderFilter;

// The order of this table is the order of the returned filters.
constexpr FixedFilter kFixed[] = {
    {kEmpty, "/Users"},
    {kNoCreation, "/Developer"},
    {kNoCreation, "/Applications/Xcode.app"},
    {kEmpty, "/Library/Application Support"},
    {kEmpty, "/Library/Caches"},
    {kEmpty, "/Library/Printers"},
    {kEmpty, "/Library/Documentation"},
    {kEmpty, "/Library/Audio/Apple Loops"},
    {kEmpty, "/Library/Application Support/Adobe"},
    {kEmpty, "/private/var/vm"},
    {kNoCreation, "/Library/Application Support/TechTool Protection"},
    {kNoCreation, "/Developer/Documentation"},
    {kNoCreation, "/Library/Developer/Shared/Documentation"},
    {kNoCreation, "/Library/Developer/Documentation"},
    {kEmpty, "/Library/Dictionaries"},
    {kEmpty, "/Library/LaunchAgents"},
    {kEmpty, "/Library/LaunchDaemons"},
    {kEmpty, "/private/var/log"},
    {kEmpty, "/private/var/folders"},
    {kNoCreation, "/Library/Google"},
    {kNoCreation, "/Library/GlimmerBlocker"},
};

}  // namespace

std::vector<OSLFilter> MiniSystemFilters::fixedList() {
    std::vector<OSLFilter> filters;
    // The reserve covers the table only; defaultFiltersForMiniOS may append more.
    filters.reserve(std::size(kFixed));
    for (const FixedFilter& f : kFixed) {
        filters.push_back(OSLFilter::filterWithType(f.type, f.path));
    }
    return filters;
}

std::vector<OSLFilter> MiniSystemFilters::defaultFiltersForMiniOS(
    const model::OstrelAction& action, const std::vector<std::string>& otherMakersApplications) {
    // Checked first, so no other action type gets even the fixed filters.
    if (action.type() != model::OstrelAction::kTypeMiniSystem) {
        return {};
    }
    std::vector<OSLFilter> filters = fixedList();
    for (const std::string& path : otherMakersApplications) {
        // Filters match volume-relative paths, which all start at the volume's root.
        if (path.empty() || path.front() != '/') {
            // For example "Applications/Foo.app" and "" are skipped, while "/Applications/Foo.app"
            // is added after every fixed filter.
            continue;
        }
        filters.push_back(OSLFilter::filterWithType(kNoCreation, path));
    }
    return filters;
}

}  // namespace setup
