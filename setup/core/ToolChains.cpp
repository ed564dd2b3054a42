/*
 * Maps a button tag to one of three tools, builds the action a tool starts from, and walks the
 * wizard's pages from a tool's first page to the summary, naming the interface each page is loaded
 * from. A caller goes from toolForTag to newActionForTool and firstPage, then calls nextPage with
 * the action being edited until it returns nothing. Only the step after the clone options page
 * depends on the action. Every function is static and keeps no state.
 */
#include "setup/core/ToolChains.h"

namespace setup {

// The tags are listed one by one rather than cast to Tool, so any other value, including 0 or a
// negative tag, gives nothing.
std::optional<ToolChains::Tool> ToolChains::toolForTag(int tag) {
    switch (tag) {
        case 10:
            return Tool::Clone;
        case 20:
            return Tool::MiniSystem;
        case 30:
            return Tool::Comparison;
        default:
            return std::nullopt;
    }
}

// Only the mini system's action changes copyUsers, so the clone and comparison actions keep
// OstrelAction's default for it.
model::OstrelAction ToolChains::newActionForTool(Tool tool) {
    model::OstrelAction action;
    switch (tool) {
        case Tool::Clone:
            action.setType(model::OstrelAction::kTypeClone);
            break;
        case Tool::MiniSystem:
            action.setType(model::OstrelAction::kTypeMiniSystem);
            action.setCopyUsers(false);
            break;
        case Tool::Comparison:
            action.setType(model::OstrelAction::kTypeComparison);
            break;
    }
    return action;
}

ToolChains::Page ToolChains::firstPage(Tool tool) {
    switch (tool) {
        case Tool::Clone:
            return Page::CloneSettings;
        case Tool::MiniSystem:
            return Page::MiniOSSettings;
        case Tool::Comparison:
            // Comparison breaks out of the switch so that the final return also covers any value
            // outside the enum.
            break;
    }
    return Page::ComparisonSettings;
}

std::optional<ToolChains::Page> ToolChains::nextPage(Page page, const model::OstrelAction& action) {
    switch (page) {
        case Page::CloneSettings:
            return Page::CloneOptions;
        case Page::CloneOptions:
            // The option is read when the step is taken, so changing it on the options page
            // changes the chain: true goes straight to the summary, false goes through Languages.
            return action.copyAllLanguages() ? Page::Summary : Page::Languages;
        case Page::Languages:
            return Page::Summary;
        case Page::MiniOSSettings:
            return Page::Filters;
        case Page::Filters:
            return Page::Summary;
        case Page::ComparisonSettings:
            return Page::Summary;
        case Page::Summary:
            // Summary, like any value outside the enum, ends the chain.
            break;
    }
    return std::nullopt;
}

std::string ToolChains::interfaceName(Page page) {
    switch (page) {
        case Page::CloneSettings:
            return "MainMenu";
        case Page::CloneOptions:
            return "CloneOptionsView";
        case Page::Languages:
            return "LanguageView";
        case Page::Summary:
            return "SummaryView";
        case Page::MiniOSSettings:
            return "MiniOSSettingsView";
        case Page::Filters:
            return "FiltersView";
        case Page::ComparisonSettings:
            // The comparison page's name is given after the switch, so an out-of-range page also
            // gets it.
            break;
    }
    return "VolComparisonSettingsView";
}

}  // namespace setup
