#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/OSLFilter.h"
#include "model/OstrelAction.h"
#include "setup/core/DefaultFiltersFile.h"

namespace setup {

// The core of the filters page (FiltersViewController) of the mini-system tool: the user's
// filter list (`_filters`), tied to the source volume through DefaultFiltersFile, the
// root-item filters, the special Apple-applications button, the table edits and the forward
// step. Every change is saved at once; a save that fails is answered, never taken as done.
//
// Not thread-safe: the page calls it on the main thread. The mini-system defaults
// (defaultFiltersForMiniOS) are computed elsewhere, in the background, and handed to
// nextButtonAction.
class FiltersPageModel {
  public:
    // Root items for which no filter is ever made (names beginning with "." neither).
    static const std::vector<std::string>& standardRootItems();
    // The special button's applications, in order.
    static const std::vector<std::string>& specialAppleApplications();

    static constexpr const char* kNewFiltersTitleKey = "New Filters added Title";
    static constexpr const char* kNewFiltersMessageKey = "New Filters added message";
    static constexpr const char* kNewFiltersButtonKey = "OKButton";

    explicit FiltersPageModel(DefaultFiltersFile file = DefaultFiltersFile());

    const std::vector<model::OSLFilter>& filters() const { return _filters; }

    struct EntryResult {
        // Root-item filters added: when more than 0, the page queues the informational alert
        // with the three keys above.
        std::size_t newRootFilters = 0;
        SaveOutcome saved;  // the save that entry always makes
    };
    // Entry (willBeDisplayed): loads the list saved for the action's source volume, adds the
    // root-item filters of that volume and saves, then keeps in the action only its filters
    // that are not user-visible (when it has any; they come back at the forward step).
    EntryResult willBeDisplayed(model::OstrelAction& action);

    // A no-creation folder filter (13) for every entry of the volume's root that is not a
    // standard root item and has no filter of its path yet; then saves the list for that
    // volume (always). The root is listed without following a link. Answers the number added.
    std::size_t buildRootItemsFilters(const std::string& sourceVolumePath, SaveOutcome* saved);

    // A full-path filter (12) for the path, unless nothing is at systemRoot + path (a link
    // counts as present) or a filter already has the path. True when one was added.
    bool addPathToFilters(const std::string& path, const std::string& systemRoot = "/");
    // The special button: addPathToFilters for each of its applications, then a save.
    // Answers the number added.
    std::size_t addAppleAppsFilters(const std::string& sourceVolumePath, SaveOutcome* saved,
                                    const std::string& systemRoot = "/");

    // Removes the rows (any order, duplicates and rows out of range ignored), then saves.
    SaveOutcome removeRows(std::vector<std::size_t> rows, const std::string& sourceVolumePath);
    // The edit panel's save: the filter of `row` takes the type and path; without a row, a
    // new user-visible filter is appended. Then saves. An empty path or a row out of range
    // changes nothing and is answered as not saved.
    SaveOutcome saveEditedFilter(std::optional<std::size_t> row, std::int32_t type,
                                 const std::string& path, const std::string& sourceVolumePath);

    // Writes the list for that volume.
    SaveOutcome saveAllDefaultFilters(const std::string& sourceVolumePath) const;

    // Forward step: appends to the action's filters the mini-system defaults (for a type 2
    // action; the page waits for them first) and then the user's list.
    void nextButtonAction(model::OstrelAction& action,
                          const std::vector<model::OSLFilter>& defaultMiniOsFilters) const;

    // Table buttons for a selection of `selectedRows` rows: add always; remove with one or
    // more; edit with exactly one.
    struct ButtonStates {
        bool add = true;
        bool edit = false;
        bool remove = false;
    };
    static ButtonStates buttonsForSelection(std::size_t selectedRows);

    // Edit panel: the save button while typing (path not empty) and after a type change (an
    // edited filter: the type differs from its own; a new filter: the path is not empty).
    static bool saveEnabledForText(const std::string& path);
    static bool saveEnabledForType(const std::optional<model::OSLFilter>& edited,
                                   std::int32_t chosenType, const std::string& path);
    // The path a chosen item is shown and stored with: relative to the volume holding it
    // (/Volumes/Data/Work/a.txt gives /Work/a.txt); a path of the start-up volume unchanged.
    static std::string templatePathForChosenItem(const std::string& chosenPath);

  private:
    DefaultFiltersFile _file;
    std::vector<model::OSLFilter> _filters;
};

}  // namespace setup
