/*
 * Tests ActionSummaryText::build, which turns an action into the summary shown before running it.
 * The summary holds a tool key, whether save-and-execute is offered, a text made of coloured spans
 * with one red range, and a line per volume. localize returns each key in brackets, except the
 * volume-line format, so the expected strings show which keys were chosen and in what order.
 * noSystem reports no system version for any volume.
 */
#include "setup/core/ActionSummaryText.h"

#include <gtest/gtest.h>

namespace {

using setup::ActionSummaryText;
using Colour = ActionSummaryText::Colour;

std::string localize(std::string_view key) {
    if (key == ActionSummaryText::kVolumeLineFormatKey) {
        // The volume-line format takes the volume's name and then its system version.
        return "%@ — %@";
    }
    return "[" + std::string(key) + "]";
}

std::optional<std::string> noSystem(const std::string&) {
    return std::nullopt;
}

model::OstrelAction actionOfType(std::int32_t type) {
    model::OstrelAction action;
    action.setType(type);
    action.setSourceVolumePath("/Volumes/Source");
    action.setDestinationVolumePath("/Volumes/Backup");
    return action;
}

// redRange gives a start and a length into the text; a length of 0 means nothing is red.
std::string redPart(const ActionSummaryText& summary) {
    auto [start, length] = summary.redRange();
    return summary.text().substr(start, length);
}

TEST(ActionSummaryTextTest, CloneWithUsersAndLanguagesHasOnlyTheWarningInRed) {
    // Type 1 is a clone with users and languages left to copy, so no remark for them appears;
    // permission repair is off, so its remark is missing too.
    auto action = actionOfType(1);
    action.setRepairSourcePermissions(false);
    auto summary = ActionSummaryText::build(action, localize, noSystem);
    EXPECT_EQ(summary.toolKey, "Volume Cloning");
    EXPECT_TRUE(summary.showSaveAndExecute);
    EXPECT_EQ(summary.text(), "[VolumeCloningTips] [Warning destination deletion]");
    // The red range starts at the space before the warning, so the tips stay uncoloured.
    EXPECT_EQ(redPart(summary), " [Warning destination deletion]");
    // With no system found for a volume, its line ends with the not-found key.
    EXPECT_EQ(summary.sourceLine, "Source — [OS version not found]");
    EXPECT_EQ(summary.destinationLine, "Backup — [OS version not found]");
}

TEST(ActionSummaryTextTest, RedStartsAtTheUsersRemark) {
    auto action = actionOfType(1);
    action.setCopyUsers(false);
    action.setCopyAllLanguages(false);
    action.setIsRemoteCopy(true);
    auto summary =
        ActionSummaryText::build(action, localize, [](const std::string&) { return "10.9.5"; });
    // A remote copy changes both the tool key and the warning key.
    EXPECT_EQ(summary.toolKey, "Volume Network Cloning");
    EXPECT_EQ(summary.text(),
              "[VolumeCloningTips] [Permissions ON] [Ignore Language] [Copy to Network]"
              " [Ignore Users] [Warning destination deletion Network]");
    // Red begins at the users remark; the permission, language and network remarks before it stay
    // outside.
    EXPECT_EQ(redPart(summary), " [Ignore Users] [Warning destination deletion Network]");
    EXPECT_EQ(summary.spans.front().colour, Colour::Green);
    EXPECT_EQ(summary.sourceLine, "Source — 10.9.5");
}

TEST(ActionSummaryTextTest, MiniSystemAndComparison) {
    auto mini = actionOfType(2);
    mini.setCopyUsers(false);
    mini.setRepairSourcePermissions(false);
    auto summary = ActionSummaryText::build(mini, localize, noSystem);
    EXPECT_EQ(summary.toolKey, "Minimal Volume Copy");
    // Types 2 and 3 do not offer save-and-execute, unlike type 1.
    EXPECT_FALSE(summary.showSaveAndExecute);
    EXPECT_EQ(redPart(summary), " [Ignore Users] [Warning destination deletion]");

    auto comparison = actionOfType(3);
    comparison.setCopyUsers(false);
    summary = ActionSummaryText::build(comparison, localize, noSystem);
    EXPECT_EQ(summary.toolKey, "Volume Comparison");
    EXPECT_FALSE(summary.showSaveAndExecute);
    EXPECT_EQ(summary.text(), "[VolumeComparisonTips]");
    // The comparison text has no warning, so the red range is empty.
    EXPECT_EQ(summary.redRange().second, 0u);

    auto unknown = ActionSummaryText::build(actionOfType(7), localize, noSystem);
    EXPECT_FALSE(unknown.toolKey);
    // An unknown type has no tool key and no tips, so the text starts with the space that precedes
    // each remark.
    EXPECT_EQ(unknown.text(), " [Permissions ON] [Warning destination deletion]");
}

TEST(ActionSummaryTextTest, RunTitleNamesBothVolumes) {
    auto action = actionOfType(1);
    auto title = ActionSummaryText::runTitle(action, [](std::string_view key) {
        return key == ActionSummaryText::kActionTitleFormatKey ? std::string("%@ to %@")
                                                               : std::string(key);
    });
    // The title format is filled with the last component of each volume path, source first.
    EXPECT_EQ(title, "Source to Backup");
}

}  // namespace
