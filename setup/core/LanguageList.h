#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/OstrelAction.h"

namespace setup {

// The core of the languages page (LanguageViewController): the localisation folders ("lproj")
// of the Apple applications of the source volume, and the user's ticks.
//
// The scan walks the source volume the way ApplicationScanner does: no link followed, no other
// file system entered, bounded in entries and depth. It runs on a background thread; nothing
// here touches shared state.
class LanguageList {
  public:
    using Entry = model::LanguageChoice;  // "lprojFolderNameKey", "copyLanguageKey"

    static constexpr const char* kSearchingKey = "Language Searching";

    LanguageList() = delete;

    // English entries can't be unticked: the first three characters of the folder name, in
    // lower case, are "eng", "en." or "en_".
    static bool isEnglish(const std::string& lprojFolderName);

    // The names of the "lproj" folders below the application (not entered once found).
    static std::vector<std::string> lprojInPath(const std::string& applicationPath);
    // The "lproj" folder names of the Apple applications of the volume's "Applications"
    // folder (of the volume's root when it has none), sorted without regard to case, exact
    // duplicates removed.
    static std::vector<std::string> lprojInAppleApps(const std::string& sourceVolumePath);

    // The page's list for the action (buildLanguageItems): one entry per name; all ticked
    // when the action lists no language, else exactly those it lists (languages no longer
    // found are dropped).
    static std::vector<Entry> buildLanguageItems(const std::vector<std::string>& lprojNames,
                                                 const model::OstrelAction& action);
    // Scan and build in one, for the background thread.
    static std::vector<Entry> buildLanguageItems(const model::OstrelAction& action);

    // Table edits. A click toggles a row's tick, except on an English row (false then, and
    // for a row out of range). selectAll ticks every entry; unselectAll leaves exactly the
    // English entries ticked.
    static bool toggle(std::vector<Entry>& list, std::size_t row);
    static void selectAll(std::vector<Entry>& list);
    static void unselectAll(std::vector<Entry>& list);

    // Forward step: the action's languagesToCopy becomes the ticked entries, in list order.
    static void nextButtonAction(model::OstrelAction& action, const std::vector<Entry>& list);
};

}  // namespace setup
