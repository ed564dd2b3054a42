#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/OstrelAction.h"
#include "setup/core/LocalizedFormat.h"

namespace setup {

// What the summary page (ActionSummary) shows for an action, without a widget: the tool's
// name, the two volume lines, and the summary text in green with its red part.
//
// The text is given as spans, each one localised piece with its colour, so that the GUI can
// build its styled text piece by piece (its string positions need not be bytes); `text()` and
// `redRange()` give the same in UTF-8 bytes.
struct ActionSummaryText {
    // The text colours: green (calibrated 0.0, 0.58, 0.04) for the whole text, red for the
    // warnings from the users remark (or, without it, from the deletion warning) to the end.
    enum class Colour { Green, Red };
    struct Span {
        std::string text;
        Colour colour = Colour::Green;
        std::string key;  // the localisation key the text came from ("" for the separators)
        bool operator==(const Span&) const = default;
    };

    std::optional<std::string> toolKey;  // nothing: leave the tool text as it is
    bool showSaveAndExecute = false;     // the save-and-run button, clone only
    std::string sourceLine;
    std::string destinationLine;
    std::vector<Span> spans;

    // The whole text.
    std::string text() const;
    // Byte offset and length of the red part (length 0 when there is none).
    std::pair<std::size_t, std::size_t> redRange() const;

    // Keys.
    static constexpr const char* kVolumeLineFormatKey = "Volume name and OS Version format";
    static constexpr const char* kOSVersionNotFoundKey = "OS version not found";
    static constexpr const char* kActionTitleFormatKey = "Action Title Format";

    // A system version found on a volume ("10.9.5"), or nothing.
    using VersionLookup = std::function<std::optional<std::string>(const std::string& volume)>;

    // The summary of the action (willBeDisplayed). The volume lines use the display name of
    // "/" for the start-up volume, else the path's last component, and the system version on
    // the volume (by default ZRUtils::versionOfOSOnVolumeHuman).
    static ActionSummaryText build(const model::OstrelAction& action, const Localizer& localize,
                                   const VersionLookup& versionOf = {});

    // The title of an action run without saving: "Action Title Format" filled with the last
    // components of the display forms of the source and destination paths.
    static std::string runTitle(const model::OstrelAction& action, const Localizer& localize);
};

}  // namespace setup
