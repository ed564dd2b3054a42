/*
 * Keeps the filters page's list of user filters in memory and writes it through
 * DefaultFiltersFile. willBeDisplayed reloads the list for the action's source volume, adds
 * root-item filters through buildRootItemsFilters and cuts the action down to its hidden filters.
 * addAppleAppsFilters, removeRows and saveEditedFilter change _filters and then save through
 * saveAllDefaultFilters, passing its outcome back. nextButtonAction later merges the action's
 * filters, the mini-system defaults and the user list into the action. The static helpers decide
 * button states and paths without touching the list.
 */
#include "setup/core/FiltersPageModel.h"

#include <algorithm>

#include "model/VolumePaths.h"
#include "platform/FileStatus.h"
#include "platform/OpenFolder.h"

namespace setup {

namespace {

bool hasFilterForPath(const std::vector<model::OSLFilter>& filters, const std::string& path) {
    // Exact string comparison, so "/Work" and "/Work/" count as different paths.
    return std::any_of(filters.begin(), filters.end(),
                       [&](const model::OSLFilter& filter) { return filter.path() == path; });
}

SaveOutcome refused(std::string why) {
    // A not-saved outcome carrying the reason; callers return it before touching the list.
    return {false, std::move(why)};
}

}  // namespace

const std::vector<std::string>& FiltersPageModel::standardRootItems() {
    // Checked with a linear find, so the order here does not matter.
    static const std::vector<std::string> kItems = {
        "Applications", "Developer", "Library", "Network", "System", "Users",       "Volumes",
        "bin",          "cores",     "dev",     "etc",     "home",   "mach_kernel", "net",
        "private",      "sbin",      "tmp",     "usr",     "var"};
    return kItems;
}

const std::vector<std::string>& FiltersPageModel::specialAppleApplications() {
    // Tried in this order, so new rows are appended in this order.
    static const std::vector<std::string> kApplications = {
        "/Applications/GarageBand.app", "/Applications/iMovie.app", "/Applications/iPhoto.app",
        "/Applications/Keynote.app",    "/Applications/Pages.app",  "/Applications/Numbers.app"};
    return kApplications;
}

FiltersPageModel::FiltersPageModel(DefaultFiltersFile file) : _file(std::move(file)) {}

FiltersPageModel::EntryResult FiltersPageModel::willBeDisplayed(model::OstrelAction& action) {
    EntryResult result;
    // The in-memory list is replaced on every entry, dropping anything not yet saved.
    _filters = _file.load(action.sourceVolumePath());
    // Entry always saves, even for an empty volume path, where no root is listed.
    result.newRootFilters =
        buildRootItemsFilters(action.sourceVolumePath().value_or(std::string()), &result.saved);

    // When every filter of the action is user-visible, the action keeps them all; otherwise only
    // the hidden ones remain until nextButtonAction appends the rest.
    if (action.filters()) {
        std::vector<model::OSLFilter> systemFilters;
        for (const model::OSLFilter& filter : *action.filters()) {
            if (!filter.isUserVisible()) {
                systemFilters.push_back(filter);
            }
        }
        if (!systemFilters.empty()) {
            action.setFilters(std::move(systemFilters));
        }
    }
    return result;
}

std::size_t FiltersPageModel::buildRootItemsFilters(const std::string& sourceVolumePath,
                                                    SaveOutcome* saved) {
    std::size_t added = 0;
    std::optional<platform::OpenFolder> root;
    // An empty path, a root that cannot be opened or a failed listing add nothing but still reach
    // the save below.
    if (!sourceVolumePath.empty()) {
        root = platform::OpenFolder::open(sourceVolumePath);
    }
    std::optional<std::vector<std::string>> names;
    if (root) {
        names = root->list();
    }
    if (names) {
        // Sorted so the new filters are appended in name order.
        std::sort(names->begin(), names->end());
        const auto& standard = standardRootItems();
        for (const std::string& name : *names) {
            if (name.empty() || name.front() == '.' ||
                std::find(standard.begin(), standard.end(), name) != standard.end()) {
                continue;
            }
            // A root entry "Projects" gives "/Projects", compared exactly against the existing
            // filters.
            const std::string path = "/" + name;
            if (hasFilterForPath(_filters, path)) {
                continue;
            }
            _filters.push_back(
                model::OSLFilter::filterWithType(model::OSLFilter::kNoCreationFolderFilter, path));
            ++added;
        }
    }
    SaveOutcome outcome = saveAllDefaultFilters(sourceVolumePath);
    if (saved != nullptr) {
        *saved = std::move(outcome);
    }
    return added;
}

bool FiltersPageModel::addPathToFilters(const std::string& path, const std::string& systemRoot) {
    // Only absolute paths are taken, since they are joined to systemRoot by plain concatenation.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // With systemRoot "/Volumes/Disk", "/Applications/Pages.app" is checked at
    // "/Volumes/Disk/Applications/Pages.app"; the filter stores the path without the root.
    const std::string onSystem = systemRoot == "/" ? path : systemRoot + path;
    if (!platform::FileStat::ofItem(onSystem) || hasFilterForPath(_filters, path)) {
        return false;
    }
    // Nothing is saved here; addAppleAppsFilters saves after the whole batch.
    _filters.push_back(model::OSLFilter::filterWithType(model::OSLFilter::kFullPathFilter, path));
    return true;
}

std::size_t FiltersPageModel::addAppleAppsFilters(const std::string& sourceVolumePath,
                                                  SaveOutcome* saved,
                                                  const std::string& systemRoot) {
    std::size_t added = 0;
    for (const std::string& application : specialAppleApplications()) {
        if (addPathToFilters(application, systemRoot)) {
            ++added;
        }
    }
    // Saves even when nothing was added.
    SaveOutcome outcome = saveAllDefaultFilters(sourceVolumePath);
    if (saved != nullptr) {
        *saved = std::move(outcome);
    }
    return added;
}

SaveOutcome FiltersPageModel::removeRows(std::vector<std::size_t> rows,
                                         const std::string& sourceVolumePath) {
    // Rows {3, 1, 3} become {1, 3}; row 3 is erased first, then row 1.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the last row up, so that the rows still to remove keep their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Rows past the end are skipped.
        if (*row < _filters.size()) {
            _filters.erase(_filters.begin() + static_cast<std::ptrdiff_t>(*row));
        }
    }
    return saveAllDefaultFilters(sourceVolumePath);
}

SaveOutcome FiltersPageModel::saveEditedFilter(std::optional<std::size_t> row, std::int32_t type,
                                               const std::string& path,
                                               const std::string& sourceVolumePath) {
    if (path.empty()) {
        return refused("A filter needs a path.");
    }
    if (row) {
        if (*row >= _filters.size()) {
            return refused("The filter being edited is no longer in the list.");
        }
        // An edited filter keeps its user-visible flag; only type and path change.
        _filters[*row].setType(type);
        _filters[*row].setPath(path);
    } else {
        model::OSLFilter filter = model::OSLFilter::filterWithType(type, path);
        // Filters made in the panel are user-visible, so a later entry does not keep them in the
        // action.
        filter.setIsUserVisible(true);
        _filters.push_back(std::move(filter));
    }
    return saveAllDefaultFilters(sourceVolumePath);
}

SaveOutcome FiltersPageModel::saveAllDefaultFilters(const std::string& sourceVolumePath) const {
    return _file.save(_filters, sourceVolumePath);
}

void FiltersPageModel::nextButtonAction(
    model::OstrelAction& action, const std::vector<model::OSLFilter>& defaultMiniOsFilters) const {
    // Order: the filters the action holds, then the mini-system defaults, then the user list; each
    // call appends again, so a second call repeats entries.
    std::vector<model::OSLFilter> filters =
        action.filters().value_or(std::vector<model::OSLFilter>{});
    if (action.type() == model::OstrelAction::kTypeMiniSystem) {
        filters.insert(filters.end(), defaultMiniOsFilters.begin(), defaultMiniOsFilters.end());
    }
    filters.insert(filters.end(), _filters.begin(), _filters.end());
    action.setFilters(std::move(filters));
}

FiltersPageModel::ButtonStates FiltersPageModel::buttonsForSelection(std::size_t selectedRows) {
    // Fields in order add, edit, remove: two selected rows give {true, false, true}.
    return {true, selectedRows == 1, selectedRows >= 1};
}

bool FiltersPageModel::saveEnabledForText(const std::string& path) {
    return !path.empty();
}

bool FiltersPageModel::saveEnabledForType(const std::optional<model::OSLFilter>& edited,
                                          std::int32_t chosenType, const std::string& path) {
    if (edited) {
        // For an edited filter only the type counts; the path is not looked at here.
        return chosenType != edited->type();
    }
    return !path.empty();
}

std::string FiltersPageModel::templatePathForChosenItem(const std::string& chosenPath) {
    return model::VolumePaths::volumeRelativePath(chosenPath);
}

}  // namespace setup
