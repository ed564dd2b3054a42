#pragma once

#include <optional>
#include <string>

#include "model/OstrelAction.h"

namespace setup {

// The wizard's three tools, the fresh action each starts from, and which page follows which.
//
// Chains:
//   clone (tag 10):       CloneSettings → CloneOptions → Languages (only when the all-languages
//                         option is off) → Summary
//   mini system (tag 20): MiniOSSettings → Filters → Summary
//   comparison (tag 30):  ComparisonSettings → Summary
class ToolChains {
  public:
    enum class Tool { Clone = 10, MiniSystem = 20, Comparison = 30 };
    enum class Page {
        CloneSettings,
        CloneOptions,
        Languages,
        Summary,
        MiniOSSettings,
        Filters,
        ComparisonSettings
    };

    ToolChains() = delete;

    // The tool of a button tag; nothing for any other tag (the button then does nothing).
    static std::optional<Tool> toolForTag(int tag);

    // A fresh action for the tool: OstrelAction's defaults with type 1, 2 or 3; the mini
    // system's action has copyUsers false. Every choice of a tool starts from a new one.
    static model::OstrelAction newActionForTool(Tool tool);

    static Page firstPage(Tool tool);

    // The page after `page` for this action: after the clone options, the languages page only
    // when action.copyAllLanguages() is false, else the summary. Nothing after the summary.
    static std::optional<Page> nextPage(Page page, const model::OstrelAction& action);

    // The interface (form) name a page is loaded from: "CloneOptionsView", "LanguageView",
    // "SummaryView", "MiniOSSettingsView", "FiltersView", "VolComparisonSettingsView"; the
    // clone settings page is part of the main interface ("MainMenu").
    static std::string interfaceName(Page page);
};

}  // namespace setup
