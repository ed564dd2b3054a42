/*
 * Builds an action's summary: a tool key, one line per volume giving its name and system version,
 * and coloured spans of tips and warnings that join into the full text. text concatenates the
 * spans. redRange gives the byte range from the first red span to the end. runTitle fills the
 * localized title format with the last display components of both volume paths.
 */
#include "setup/core/ActionSummaryText.h"

#include "services/VEK_StringUtils.h"
#include "services/ZRUtils.h"

namespace setup {

namespace {

std::string lastComponent(const std::string& path) {
    auto components = services::VEK_StringUtils::nonEmptyComponents(path);
    // A path with no non-empty component, such as "/", is returned as is.
    return components.empty() ? path : components.back();
}

std::string volumeLine(const std::optional<std::string>& volume, const Localizer& localize,
                       const ActionSummaryText::VersionLookup& versionOf) {
    std::string name;
    std::optional<std::string> version;
    if (volume && !volume->empty()) {
        // The root volume is shown by its localized display name, falling back to "/"; other
        // volumes by their last component, e.g. "/Volumes/Backup" gives "Backup".
        name = *volume == "/" ? services::VEK_StringUtils::localizedPath(*volume).value_or("/")
                              : lastComponent(*volume);
        version =
            versionOf ? versionOf(*volume) : services::ZRUtils::versionOfOSOnVolumeHuman(*volume);
    }
    // An absent volume and an unknown version both show the not-found text; an absent volume also
    // has an empty name.
    if (!version || version->empty()) {
        version = localize(ActionSummaryText::kOSVersionNotFoundKey);
    }
    return LocalizedFormat::format(localize(ActionSummaryText::kVolumeLineFormatKey),
                                   {name, *version});
}

}  // namespace

std::string ActionSummaryText::text() const {
    std::string whole;
    for (const Span& span : spans) {
        whole += span.text;
    }
    return whole;
}

std::pair<std::size_t, std::size_t> ActionSummaryText::redRange() const {
    std::size_t offset = 0;
    std::optional<std::size_t> start;
    for (const Span& span : spans) {
        if (span.colour == Colour::Red && !start) {
            start = offset;
        }
        offset += span.text.size();
    }
    // Offsets count bytes of the joined text. E.g. spans of 10 green, 5 red and 7 green bytes give
    // (10, 12), so the green bytes after the first red span are included. With no red span the
    // result is (total, 0).
    return start ? std::make_pair(*start, offset - *start) : std::make_pair(offset, std::size_t{0});
}

ActionSummaryText ActionSummaryText::build(const model::OstrelAction& action,
                                           const Localizer& localize,
                                           const VersionLookup& versionOf) {
    ActionSummaryText summary;
    std::string tipsKey;
    switch (action.type()) {
        case model::OstrelAction::kTypeClone:
            summary.toolKey = action.isRemoteCopy() ? "Volume Network Cloning" : "Volume Cloning";
            tipsKey = "VolumeCloningTips";
            // Only a clone offers save-and-execute.
            summary.showSaveAndExecute = true;
            break;
        case model::OstrelAction::kTypeMiniSystem:
            summary.toolKey = "Minimal Volume Copy";
            tipsKey = "VolumeCloningTipsBootable";
            break;
        case model::OstrelAction::kTypeComparison:
            summary.toolKey = "Volume Comparison";
            tipsKey = "VolumeComparisonTips";
            break;
        default:
            break;
    }
    summary.sourceLine = volumeLine(action.sourceVolumePath(), localize, versionOf);
    summary.destinationLine = volumeLine(action.destinationVolumePath(), localize, versionOf);

    // Types without a case get no tool key and no tips span, but still get the option spans below.
    if (!tipsKey.empty()) {
        summary.spans.push_back({localize(tipsKey), Colour::Green, tipsKey});
    }
    // A comparison shows only its tips, with no option spans or deletion warning.
    if (action.type() == model::OstrelAction::kTypeComparison) {
        return summary;
    }
    auto append = [&](const char* key, Colour colour) {
        // Each later span starts with a space, so the spans join into one space-separated text.
        summary.spans.push_back({" " + localize(key), colour, key});
    };
    if (action.repairSourcePermissions()) {
        append("Permissions ON", Colour::Green);
    }
    if (!action.copyAllLanguages()) {
        append("Ignore Language", Colour::Green);
    }
    if (action.isRemoteCopy()) {
        append("Copy to Network", Colour::Green);
    }
    if (!action.copyUsers()) {
        append("Ignore Users", Colour::Red);
    }
    // Every type other than comparison ends with this red deletion warning, so its redRange is
    // never empty.
    append(action.isRemoteCopy() ? "Warning destination deletion Network"
                                 : "Warning destination deletion",
           Colour::Red);
    return summary;
}

std::string ActionSummaryText::runTitle(const model::OstrelAction& action,
                                        const Localizer& localize) {
    // Unlike volumeLine, the root volume gets no special case here; an absent path gives an empty
    // text.
    auto shown = [](const std::optional<std::string>& path) {
        auto display = services::VEK_StringUtils::localizedPath(path).value_or(std::string());
        return lastComponent(display);
    };
    return LocalizedFormat::format(
        localize(kActionTitleFormatKey),
        {shown(action.sourceVolumePath()), shown(action.destinationVolumePath())});
}

}  // namespace setup
