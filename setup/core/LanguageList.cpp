/*
 * Finds the localisation folder names of the applications on a source volume and keeps the
 * languages page's list of ticks. lprojInAppleApps collects the names, and buildLanguageItems
 * turns them into entries ticked from the action's earlier choice. toggle, selectAll and
 * unselectAll edit that vector in place, and nextButtonAction writes the ticked entries back to
 * the action. Every function is static and works only on its arguments.
 */
#include "setup/core/LanguageList.h"

#include <algorithm>

#include "platform/FileStatus.h"
#include "services/VEK_StringUtils.h"
#include "setup/core/ApplicationScanner.h"

namespace setup {

bool LanguageList::isEnglish(const std::string& lprojFolderName) {
    // substr clips to the name's length, so a name shorter than three characters such as "en"
    // matches none of the three starts; "English.lproj" gives "eng" and "en_GB.lproj" gives "en_",
    // both English.
    const std::string start =
        services::VEK_StringUtils::lowercaseString(lprojFolderName.substr(0, 3));
    return start == "eng" || start == "en." || start == "en_";
}

std::vector<std::string> LanguageList::lprojInPath(const std::string& applicationPath) {
    return ApplicationScanner::namesWithExtensionBelow(applicationPath, "lproj");
}

std::vector<std::string> LanguageList::lprojInAppleApps(const std::string& sourceVolumePath) {
    std::string folder = sourceVolumePath;
    // An empty path becomes "/Applications"; "/Volumes/X" becomes "/Volumes/X/Applications".
    if (folder.empty() || folder.back() != '/') {
        folder += "/";
    }
    folder += "Applications";
    // When that folder can't be stat'ed, the whole volume root is scanned instead.
    if (!platform::FileStat::ofItem(folder)) {
        folder = sourceVolumePath;
    }
    std::vector<std::string> names;
    for (const std::string& application : ApplicationScanner::allApplications({folder}, true)) {
        auto found = lprojInPath(application);
        names.insert(names.end(), found.begin(), found.end());
    }
    // Letter case aside; names equal but for case stay apart, each kept once.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = services::VEK_StringUtils::lowercaseString(a);
        const std::string lb = services::VEK_StringUtils::lowercaseString(b);
        return la != lb ? la < lb : a < b;
    });
    // std::unique removes only neighbouring equal names, so the sort above must first place exact
    // duplicates next to each other.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<LanguageList::Entry> LanguageList::buildLanguageItems(
    const std::vector<std::string>& lprojNames, const model::OstrelAction& action) {
    const auto& previous = action.languagesToCopy();
    // An empty stored list counts as no choice, so after nextButtonAction saves no ticks, the next
    // build ticks every row.
    const bool hasPrevious = previous && !previous->empty();
    std::vector<Entry> list;
    list.reserve(lprojNames.size());
    for (const std::string& name : lprojNames) {
        list.push_back({name, !hasPrevious});
    }
    if (hasPrevious) {
        for (const Entry& chosen : *previous) {
            for (Entry& entry : list) {
                // Matching is exact, case included; a stored name absent from lprojNames ticks
                // nothing and so drops out.
                if (entry.lprojFolderName == chosen.lprojFolderName) {
                    entry.copyLanguage = true;
                }
            }
        }
    }
    return list;
}

std::vector<LanguageList::Entry> LanguageList::buildLanguageItems(
    const model::OstrelAction& action) {
    if (!action.sourceVolumePath() || action.sourceVolumePath()->empty()) {
        return {};
    }
    return buildLanguageItems(lprojInAppleApps(*action.sourceVolumePath()), action);
}

bool LanguageList::toggle(std::vector<Entry>& list, std::size_t row) {
    // The range check comes first, so list[row] is never read out of bounds.
    if (row >= list.size() || isEnglish(list[row].lprojFolderName)) {
        return false;
    }
    list[row].copyLanguage = !list[row].copyLanguage;
    return true;
}

void LanguageList::selectAll(std::vector<Entry>& list) {
    for (Entry& entry : list) {
        entry.copyLanguage = true;
    }
}

void LanguageList::unselectAll(std::vector<Entry>& list) {
    for (Entry& entry : list) {
        entry.copyLanguage = isEnglish(entry.lprojFolderName);
    }
}

void LanguageList::nextButtonAction(model::OstrelAction& action, const std::vector<Entry>& list) {
    std::vector<Entry> chosen;
    for (const Entry& entry : list) {
        if (entry.copyLanguage) {
            chosen.push_back(entry);
        }
    }
    action.setLanguages(std::move(chosen));
}

}  // namespace setup
