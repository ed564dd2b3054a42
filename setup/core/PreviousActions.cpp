/*
 * Builds the clone settings menu's two lists from the action store. Each folder's listing is
 * filtered to clone actions, sorted newest first, cut to five entries tagged from that folder's
 * base, and the files left over are collected for later removal. actionForTag turns a menu tag
 * back into an entry by subtracting the base of the range the tag falls in.
 */
#include "setup/core/PreviousActions.h"

#include <algorithm>

namespace setup {

namespace {

using model::OstrelAction;
using Listed = ActionStore::ListedAction;

// Newest first; an action never executed sorts after every dated one.
bool newerFirst(const Listed& a, const Listed& b) {
    const auto& da = a.action.lastExecution();
    const auto& db = b.action.lastExecution();
    if (da && db) {
        return *da > *db;
    }
    // Two undated actions compare as neither before the other, so stable_sort keeps them in
    // listing order, after every dated one.
    return da.has_value() && !db.has_value();
}

// Keeps the newest clone actions as entries with their tags; the rest go to `remove`.
std::vector<PreviousActions::Entry> keepNewest(std::vector<Listed> listed, int tagBase,
                                               std::vector<ActionStore::StoredFile>& remove) {
    std::stable_sort(listed.begin(), listed.end(), newerFirst);
    std::vector<PreviousActions::Entry> entries;
    for (Listed& item : listed) {
        // Entries fill in sorted order, so every file from the sixth on goes to remove. Seven
        // actions give tags base+0 to base+4 and two removals.
        if (entries.size() == PreviousActions::kMaxPerFolder) {
            remove.push_back(item.file);
            continue;
        }
        int tag = tagBase + static_cast<int>(entries.size());
        entries.push_back({tag, std::move(item.action), std::move(item.file)});
    }
    return entries;
}

}  // namespace

PreviousActions PreviousActions::load(const ActionStore& store) {
    PreviousActions previous;
    store.makeActionFolders();

    std::vector<Listed> saved = store.list(ActionStore::Folder::Saved);
    // Non-clone actions in the saved folder are only left out of the menu; unlike temporary ones,
    // they are not listed for removal.
    std::erase_if(saved,
                  [](const Listed& l) { return l.action.type() != OstrelAction::kTypeClone; });

    std::vector<Listed> temporary;
    for (Listed& item : store.list(ActionStore::Folder::Temporary)) {
        if (item.action.type() == OstrelAction::kTypeClone) {
            temporary.push_back(std::move(item));
        } else {
            previous._filesToRemove.push_back(item.file);
        }
    }

    previous._savedByUser = keepNewest(std::move(saved), kUserTagBase, previous._filesToRemove);
    previous._savedByOstrel =
        keepNewest(std::move(temporary), kApplicationTagBase, previous._filesToRemove);
    return previous;
}

std::optional<model::OstrelAction> PreviousActions::actionForTag(int tag) const {
    const std::vector<Entry>* list = nullptr;
    int index = 0;
    // The application range is checked first because tag >= 100 also holds inside it. Tag 1002
    // gives index 2 of the application list; tag 150 gives index 50 of the user list, which the
    // range check turns into nothing.
    if (tag >= kApplicationTagBase) {
        list = &_savedByOstrel;
        index = tag - kApplicationTagBase;
    } else if (tag >= kUserTagBase) {
        list = &_savedByUser;
        index = tag - kUserTagBase;
    } else {
        return std::nullopt;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= list->size()) {
        return std::nullopt;
    }
    return (*list)[static_cast<std::size_t>(index)].action;
}

}  // namespace setup
