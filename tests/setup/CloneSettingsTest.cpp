/*
 * Checks the wizard's volume-choice pages (clone, comparison, mini-system) and the clone-options
 * box rules against snapshots built from made-up volume descriptions. Each test installs a
 * VolumeSnapshot into a page's choice(), selects entries by index or tag, then checks
 * nextEnabled() and what applyTo() writes into an OstrelAction. Installing only works on the
 * thread that owns the page, and a snapshot made before the one already installed is refused. A
 * later install rebuilds the menus and resets both selections.
 */
#include <gtest/gtest.h>

#include <thread>

#include "setup/core/CloneOptions.h"
#include "setup/core/CloneSettings.h"
#include "setup/core/ComparisonSettings.h"
#include "setup/core/MiniSystemSettings.h"

using model::OstrelAction;
using setup::CloneOptions;
using setup::CloneSettings;
using setup::VolumeDescription;
using setup::VolumeSnapshot;

namespace {

// Builds a description that passes every flag the pages test (bootable, HFS, valid name, holds a
// system, 100 GB), so each test only clears the flag it needs; only "/" is marked as the boot
// volume, and the name repeats the path.
VolumeDescription volume(const std::string& path) {
    VolumeDescription v;
    v.path = path;
    v.isBoot = path == "/";
    v.name = path;
    v.bootable = v.hfs = v.validName = v.containsSystem = true;
    v.totalBytes = 100'000'000'000ull;
    return v;
}

// The second list holds network volumes; the tests below reach the share as destination tag 1000
// and /Volumes/A as tag 1, and no entry answers to tag 1001.
VolumeSnapshot threeVolumesAndAShare() {
    VolumeDescription machine = volume("/Volumes/TM");
    machine.timeMachine = true;
    return VolumeSnapshot::of({volume("/"), volume("/Volumes/A"), machine},
                              {volume("/media/ann/Share")});
}

// With a single volume the one destination entry is the boot volume itself and comes out disabled,
// so next stays off and applyTo leaves the action's source path unset.
TEST(CloneSettings, OnlyTheBootVolumeLeavesNothingToChoose) {
    CloneSettings page;
    EXPECT_FALSE(page.choice().hasVolumes());
    ASSERT_TRUE(page.choice().install(VolumeSnapshot::of({volume("/")})));
    EXPECT_EQ(page.choice().menus().source().size(), 1u);
    EXPECT_FALSE(page.choice().menus().destination()[0].enabled);
    EXPECT_FALSE(page.nextEnabled());
    OstrelAction action;
    EXPECT_FALSE(page.applyTo(action));
    EXPECT_FALSE(action.sourceVolumePath());
}

// chooseDestination writes the remote flag into the action at once, before applyTo; applyTo then
// stores the share's path as both the destination volume path and the remote path.
TEST(CloneSettings, ANetworkDestinationMarksTheActionAndALocalOneClearsIt) {
    CloneSettings page;
    ASSERT_TRUE(page.choice().install(threeVolumesAndAShare()));
    OstrelAction action;
    ASSERT_TRUE(page.chooseDestination(1000, action));
    EXPECT_TRUE(action.isRemoteCopy());
    ASSERT_TRUE(page.nextEnabled());
    ASSERT_TRUE(page.applyTo(action));
    EXPECT_EQ(action.sourceVolumePath(), "/");
    EXPECT_EQ(action.destinationVolumePath(), "/media/ann/Share");
    EXPECT_EQ(action.destinationRemotePath(), "/media/ann/Share");

    // Stepping back shows the network destination again.
    CloneSettings back;
    // A fresh page given the same action through selectAction puts its destination menu back on
    // the share's tag.
    ASSERT_TRUE(back.choice().install(threeVolumesAndAShare()));
    back.selectAction(action);
    EXPECT_EQ(back.choice().destinationTag(), 1000);

    // Choosing a local entry clears both the remote flag and the remote path that the share had
    // set.
    ASSERT_TRUE(page.chooseDestination(1, action));
    EXPECT_FALSE(action.isRemoteCopy());
    EXPECT_FALSE(action.destinationRemotePath());
    ASSERT_TRUE(page.applyTo(action));
    EXPECT_EQ(action.destinationVolumePath(), "/Volumes/A");
    EXPECT_FALSE(page.chooseDestination(1001, action));
}

// loadAction reports whether each of the action's paths is in the menus, plus a status colour, the
// status keys to show, whether to select the heading, and whether next is allowed.
TEST(CloneSettings, LoadingAnActionSaysWhatIsMissing) {
    CloneSettings page;
    ASSERT_TRUE(page.choice().install(threeVolumesAndAShare()));
    OstrelAction action;
    action.setSourceVolumePath("/Volumes/A");
    action.setDestinationVolumePath("/");
    auto found = page.loadAction(action);
    EXPECT_TRUE(found.sourceFound && found.destinationFound);
    EXPECT_EQ(found.colour, CloneSettings::StatusColour::Green);
    EXPECT_EQ(found.statusKeys, std::vector<std::string>{CloneSettings::kLoadOkKey});
    EXPECT_FALSE(found.selectHeading);
    // "/" as destination is selected but refused.
    EXPECT_FALSE(found.nextEnabled);

    // An unknown destination turns the status red, selects the heading, and gives only the
    // destination-missing key.
    action.setDestinationVolumePath("/Volumes/Gone");
    auto missing = page.loadAction(action);
    EXPECT_TRUE(missing.sourceFound);
    EXPECT_FALSE(missing.destinationFound);
    EXPECT_EQ(missing.colour, CloneSettings::StatusColour::Red);
    EXPECT_TRUE(missing.selectHeading);
    EXPECT_EQ(missing.statusKeys, std::vector<std::string>{CloneSettings::kDestinationMissingKey});

    // With both paths unknown the result reports the same volume on both sides and gives only the
    // same-volumes key, not the missing-volume keys.
    action.setSourceVolumePath("/Volumes/Gone");
    auto both = page.loadAction(action);
    EXPECT_TRUE(both.sameVolumes);
    EXPECT_EQ(both.statusKeys, std::vector<std::string>{CloneSettings::kSameVolumesKey});
    EXPECT_FALSE(both.nextEnabled);

    // A Time Machine source named by an old action can't be carried on.
    action.setSourceVolumePath("/Volumes/TM");
    action.setDestinationVolumePath("/Volumes/A");
    // The Time Machine volume is found in the source menu, yet next stays refused.
    auto machine = page.loadAction(action);
    EXPECT_TRUE(machine.sourceFound);
    EXPECT_FALSE(machine.nextEnabled);
}

// Menus belong to the thread that built the page: an install from any other thread returns false
// and leaves the page with no volumes.
TEST(CloneSettings, MenusBelongToTheirThreadAndNewerVolumesWin) {
    CloneSettings page;
    VolumeSnapshot older = VolumeSnapshot::of({volume("/")});
    VolumeSnapshot newer = threeVolumesAndAShare();
    bool installedElsewhere = true;
    // The lambda writes installedElsewhere, so it is read only after join().
    std::thread other([&] { installedElsewhere = page.choice().install(newer); });
    other.join();
    EXPECT_FALSE(installedElsewhere);
    EXPECT_FALSE(page.choice().hasVolumes());

    ASSERT_TRUE(page.choice().install(newer));
    // The older snapshot is refused after the newer one; the source menu keeps three entries, the
    // local volumes only, because the network share is offered as a destination but not as a
    // source.
    EXPECT_FALSE(page.choice().install(older));
    EXPECT_EQ(page.choice().menus().source().size(), 3u);
    // A rebuild puts both selections back on the first entries.
    ASSERT_TRUE(page.choice().selectSource(1));
    ASSERT_TRUE(page.choice().install(threeVolumesAndAShare()));
    // Source had been moved to index 1; the rebuild sets both menus back to tag 0.
    EXPECT_EQ(page.choice().sourceTag(), 0);
    EXPECT_EQ(page.choice().destinationTag(), 0);
}

// The comparison page writes both paths and then forces the copy options to fixed values: repair
// off, all languages on, no language list, users copied. This happens whatever the action held
// before.
TEST(ComparisonSettings, TheComparedVolumesGoOnWithFixedCopyOptions) {
    setup::ComparisonSettings page;
    ASSERT_TRUE(page.choice().install(VolumeSnapshot::of({volume("/"), volume("/Volumes/A")})));
    EXPECT_FALSE(page.nextEnabled());  // the same volume twice
    ASSERT_TRUE(page.choice().selectDestination(1));
    OstrelAction action;
    action.setType(OstrelAction::kTypeComparison);
    action.setCopyAllLanguages(false);
    action.setLanguages(std::vector<model::LanguageChoice>{{"fr.lproj", true}});
    action.setCopyUsers(false);
    ASSERT_TRUE(page.applyTo(action));
    EXPECT_EQ(action.sourceVolumePath(), "/");
    EXPECT_EQ(action.destinationVolumePath(), "/Volumes/A");
    EXPECT_FALSE(action.repairSourcePermissions());
    EXPECT_TRUE(action.copyAllLanguages());
    EXPECT_FALSE(action.languagesToCopy());
    EXPECT_TRUE(action.copyUsers());
}

// /Volumes/Data holds no system, so the default source entry is a disabled one; next stays off and
// applyTo refuses until a source with a system is chosen.
TEST(MiniSystemSettings, ADisabledDefaultSelectionNeverAllowsTheNextStep) {
    setup::MiniSystemSettings page;
    VolumeDescription data = volume("/Volumes/Data");
    data.containsSystem = false;
    ASSERT_TRUE(page.choice().install(VolumeSnapshot::of({data, volume("/Volumes/Sys")})));
    // First entries differ in nothing: same tag; choose a destination and the source still
    // holds no system.
    ASSERT_TRUE(page.choice().selectDestination(1));
    EXPECT_FALSE(page.nextEnabled());
    OstrelAction action;
    action.setType(OstrelAction::kTypeMiniSystem);
    EXPECT_FALSE(page.applyTo(action));
    ASSERT_TRUE(page.choice().selectSource(1));
    ASSERT_TRUE(page.choice().selectDestination(0));
    ASSERT_TRUE(page.applyTo(action));
    EXPECT_EQ(action.sourceVolumePath(), "/Volumes/Sys");
    EXPECT_EQ(action.destinationVolumePath(), "/Volumes/Data");
    // The mini-system page also turns repair off in the action it fills.
    EXPECT_FALSE(action.repairSourcePermissions());
}

// The second argument of boxesOnEntry tells whether the source holds a system. With a system, the
// repair and users boxes are enabled and show the action's values. Without one, repair is off and
// disabled, users and all languages are forced on, and their boxes are disabled.
TEST(CloneOptions, ADataSourceForcesUsersAndLanguagesOnAndRepairOff) {
    OstrelAction action;
    action.setRepairSourcePermissions(true);
    action.setCopyUsers(false);
    action.setCopyAllLanguages(false);
    auto system = CloneOptions::boxesOnEntry(action, true);
    EXPECT_TRUE(system.repairPermissions && system.repairEnabled && system.usersEnabled);
    EXPECT_FALSE(system.copyUsers);
    // copyAllLanguages is off here, so the next page is the language list; with all languages
    // forced on for a data source it becomes the summary.
    EXPECT_EQ(CloneOptions::apply(system, action), CloneOptions::NextPage::Languages);

    auto data = CloneOptions::boxesOnEntry(action, false);
    EXPECT_FALSE(data.repairPermissions || data.repairEnabled || data.usersEnabled);
    EXPECT_TRUE(data.copyUsers && data.copyAllLanguages);
    EXPECT_FALSE(data.languagesEnabled);
    EXPECT_EQ(CloneOptions::apply(data, action), CloneOptions::NextPage::Summary);
    // apply wrote the forced data-source values back into the action.
    EXPECT_FALSE(action.repairSourcePermissions());
    EXPECT_TRUE(action.copyUsers());
    EXPECT_TRUE(action.copyAllLanguages());
}

}  // namespace
