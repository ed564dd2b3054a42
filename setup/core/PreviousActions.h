#pragma once

#include <optional>
#include <vector>

#include "model/OstrelAction.h"
#include "setup/core/ActionStore.h"

namespace setup {

// The clone settings page's menu of previous clone actions: the user's saved ones and the
// ones the wizard saved when it ran them, at most five of each, newest first, with the
// menu's tags. Loading also decides which files go: temporary actions of another tool, and
// every clone action past the fifth of its folder. A plain value, built on any thread.
class PreviousActions {
  public:
    static constexpr int kHeadingTag = 0;
    static constexpr int kUserTagBase = 100;
    static constexpr int kApplicationTagBase = 1000;
    static constexpr std::size_t kMaxPerFolder = 5;
    // The heading's localisation key.
    static constexpr const char* kHeadingKey = "Previously Saved Actions";
    // The localisation key of an entry's format, filled with the action's title and its last
    // execution (medium date style, medium time style).
    static constexpr const char* kEntryFormatKey = "Action display format";

    struct Entry {
        int tag = 0;
        model::OstrelAction action;
        ActionStore::StoredFile file;
    };

    // Makes both action folders when missing, then lists "Saved Actions" into the user
    // list and "Temporary Actions" into the application list: clone actions only (type 1),
    // sorted by last execution, newest first (an action without one counts as oldest),
    // five kept per list, tags 100 + i and 1000 + i. Unreadable files are skipped and kept;
    // temporary actions of any other type and the clone actions past the fifth are listed
    // in filesToRemove(). Nothing is removed here.
    static PreviousActions load(const ActionStore& store);

    const std::vector<Entry>& savedByUser() const { return _savedByUser; }
    const std::vector<Entry>& savedByOstrel() const { return _savedByOstrel; }
    // The files to remove (ActionStore::removeFiles, in the background).
    const std::vector<ActionStore::StoredFile>& filesToRemove() const { return _filesToRemove; }

    // Both lists are empty: the menu is hidden.
    bool isEmpty() const { return _savedByUser.empty() && _savedByOstrel.empty(); }

    // The action chosen by a menu tag: 100 + i from the user list, 1000 + i from the
    // application list; nothing for the heading (tags up to 99) or a tag out of range.
    std::optional<model::OstrelAction> actionForTag(int tag) const;

  private:
    std::vector<Entry> _savedByUser;
    std::vector<Entry> _savedByOstrel;
    std::vector<ActionStore::StoredFile> _filesToRemove;
};

}  // namespace setup
