/*
 * Maps the wizard's localisation keys for error-report lines and volume-menu label suffixes to
 * fixed English texts for the command line. entries() builds one key-to-text table; text() looks a
 * key up in it and falls back to the key itself; localizer() wraps text() as a setup::Localizer,
 * so code written against the wizard's translator, such as ErrorReportText, can format its lines
 * in English without the GUI's tables.
 */
#include "cli/EnglishTexts.h"

#include "setup/core/ErrorReportText.h"
#include "setup/core/VolumeMenus.h"

namespace cli {

const std::vector<EnglishTexts::Entry>& EnglishTexts::entries() {
    using setup::ErrorReportText;
    using setup::VolumeMenus;
    // A function-local static, so the table is built once on the first call, with initialisation
    // the language makes thread-safe; every later call returns the same vector.
    static const std::vector<Entry> table{
        {ErrorReportText::kCancelKey, "The copy was cancelled."},
        {ErrorReportText::kDestinationLostKey,
         "The destination volume was disconnected: the copy stopped."},
        {ErrorReportText::kDestinationFullKey, "The destination volume is full: the copy stopped."},
        {ErrorReportText::kHiddenErrorsFormatKey, "%ld more errors are not shown\n"},
        {ErrorReportText::kErrorFormatKey, "%@ (%@)"},
        {ErrorReportText::kUnreadableReportKey,
         "This file is not an error report of Ostrel, or it is damaged."},
        {ErrorReportText::kNoReportTitleKey, "No error report"},
        {ErrorReportText::kNoReportMessageKey,
         "The latest clone ended without errors, or no clone has been made yet."},
        {VolumeMenus::kBootCampSuffix, " (Boot Camp, not supported)"},
        {VolumeMenus::kNotGuidSuffix, " (can't start a system)"},
        {VolumeMenus::kTimeMachineSuffix, " (Time Machine volume)"},
        {VolumeMenus::kNetworkSuffix, " (network volume)"},
        {VolumeMenus::kNotHfsSuffix, " (doesn't keep full file metadata)"},
        {VolumeMenus::kInvalidNameSuffix, " (invalid volume name)"},
        {VolumeMenus::kBootSuffix, " (start-up volume)"},
    };
    return table;
}

std::string EnglishTexts::text(std::string_view key) {
    // A linear search in table order, so the first of two equal keys wins; format texts such as
    // "%ld more errors are not shown\n" come back unfilled, for the caller to fill.
    for (const auto& [entryKey, entryText] : entries()) {
        if (entryKey == key) {
            return std::string(entryText);
        }
    }
    // An unknown key comes back as its own copy, e.g. text("abc") gives "abc", as a translator
    // with no entry answers.
    return std::string(key);
}

setup::Localizer EnglishTexts::localizer() {
    // The lambda captures nothing and calls the static text(), so the localizer does not depend on
    // this object or any local state.
    return [](std::string_view key) { return text(key); };
}

}  // namespace cli
