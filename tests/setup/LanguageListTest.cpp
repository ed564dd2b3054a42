/*
 * Checks LanguageList, ApplicationScanner and LanguageCodeTables. The fixture mounts a scratch
 * tmpfs volume, skipping the test without root, and fills it with applications whose bundle
 * identifiers decide whether they count as Apple's. Lproj folders come only from Apple
 * applications found on that volume, not from ones reached through links or placed inside
 * non-folder packages. Separate rule tests cover restoring earlier choices, English locked on,
 * toggling, writing ticked languages back, and row titles built from the code tables.
 */
#include "setup/core/LanguageList.h"

#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "setup/core/ApplicationScanner.h"
#include "setup/core/LanguageCodeTables.h"
#include "support/ScratchVolume.h"

namespace {

using setup::ApplicationScanner;
using setup::LanguageList;
namespace fs = std::filesystem;

// Writes an Info.plist of package type APPL with an optional identifier, and one lproj folder per
// name, each holding an inner.lproj that must not be listed.
void makeApplication(const std::string& path, const std::optional<std::string>& identifier,
                     const std::vector<std::string>& lprojs) {
    fs::create_directories(path + "/Contents/Resources");
    platform::Dictionary info{{"CFBundlePackageType", "APPL"}};
    if (identifier) {
        info.set("CFBundleIdentifier", *identifier);
    }
    ASSERT_TRUE(platform::PropertyList::writeFile(
        path + "/Contents/Info.plist", platform::Value(info), platform::PropertyList::Format::Xml));
    for (const std::string& lproj : lprojs) {
        fs::create_directories(path + "/Contents/Resources/" + lproj + "/inner.lproj");
    }
}

// Lists the folder names whose tick state equals ticked, in list order.
std::vector<std::string> names(const std::vector<LanguageList::Entry>& list, bool ticked) {
    std::vector<std::string> result;
    for (const auto& entry : list) {
        if (entry.copyLanguage == ticked) {
            result.push_back(entry.lprojFolderName);
        }
    }
    return result;
}

// A source volume of its own (tmpfs, private mount namespace) holding Apple and other
// applications, and links that lead off the volume.
class LanguageListTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // make returns null on failure and puts the reason in why.
        volume = testsupport::ScratchVolume::make(testsupport::VolumeKind::Tmpfs, &why);
        if (!volume) {
            GTEST_SKIP() << "needs root and a private mount namespace: " << why;
        }
        const std::string apps = volume->path() + "/Applications";
        makeApplication(apps + "/Safari.app", "com.apple.Safari",
                        {"fr.lproj", "en.lproj", "French.lproj"});
        // An upper-case identifier still counts as Apple's, and a subfolder of Applications is
        // searched too.
        makeApplication(apps + "/Tools/Mail.app", "COM.APPLE.mail", {"de.lproj", "fr.lproj"});
        makeApplication(apps + "/Other.app", "org.example.other", {"it.lproj"});
        // "com.apple" with nothing after it does not count as Apple's: es.lproj is not listed and
        // Short.app is excluded as another maker's.
        makeApplication(apps + "/Short.app", "com.apple", {"es.lproj"});
        makeApplication(apps + "/NoIdentifier.app", std::nullopt, {"pt.lproj"});
        // Not entered: a package that is no true folder, and links to applications elsewhere.
        makeApplication(apps + "/Bundle.plugin/Inside.app", "com.apple.inside", {"ko.lproj"});
        makeApplication(volume->folder() + "/outside/Far.app", "com.apple.far", {"ja.lproj"});
        fs::create_directory_symlink(volume->folder() + "/outside/Far.app", apps + "/Far.app");
        fs::create_directory_symlink(volume->folder() + "/outside", apps + "/Linked");
    }

    std::unique_ptr<testsupport::ScratchVolume> volume;
};

TEST_F(LanguageListTest, ListsTheLprojFoldersOfAppleApplicationsOnTheVolumeOnly) {
    // fr.lproj comes from two applications but appears once; it, es, pt, ko and ja are all absent.
    EXPECT_EQ(LanguageList::lprojInAppleApps(volume->path()),
              (std::vector<std::string>{"de.lproj", "en.lproj", "fr.lproj", "French.lproj"}));

    model::OstrelAction action;
    action.setSourceVolumePath(volume->path());
    auto first = LanguageList::buildLanguageItems(action);
    // The action holds no earlier choices, so all four found languages start ticked.
    EXPECT_EQ(names(first, true).size(), 4u);  // a first visit ticks every language

    // Other makers' items of the Applications folder, relative to the volume.
    EXPECT_EQ(ApplicationScanner::nonAppleApplicationPathToExclude(volume->path()),
              (std::vector<std::string>{"/Applications/Far.app", "/Applications/Linked",
                                        "/Applications/Other.app", "/Applications/Short.app"}));
}

TEST_F(LanguageListTest, WithoutAnApplicationsFolderTheVolumeRootIsScanned) {
    // With no folder named Applications the whole root is scanned, so the applications are still
    // found under Apps.
    fs::rename(volume->path() + "/Applications", volume->path() + "/Apps");
    EXPECT_EQ(LanguageList::lprojInAppleApps(volume->path()),
              (std::vector<std::string>{"de.lproj", "en.lproj", "fr.lproj", "French.lproj"}));
}

TEST(LanguageListRulesTest, EarlierChoicesAreRestoredAndEnglishStaysTicked) {
    const std::vector<std::string> found = {"de.lproj", "en.lproj", "English.lproj",
                                            "fr.lproj", "it.lproj", "en_GB.lproj"};
    model::OstrelAction action;
    action.setLanguages(std::vector<model::LanguageChoice>{
        {"de.lproj", true}, {"fr.lproj", true}, {"gone.lproj", true}});
    // Only de and fr are ticked; gone.lproj is not among the found folders and gets no entry.
    auto list = LanguageList::buildLanguageItems(found, action);
    EXPECT_EQ(names(list, true), (std::vector<std::string>{"de.lproj", "fr.lproj"}));

    // Index 1 is en.lproj; it can't be changed, index 4 (it.lproj) can, and index 99 is out of
    // range.
    EXPECT_FALSE(LanguageList::toggle(list, 1));  // English can't be changed
    EXPECT_TRUE(LanguageList::toggle(list, 4));
    EXPECT_FALSE(LanguageList::toggle(list, 99));
    LanguageList::unselectAll(list);
    // Unselecting all still leaves the three English folders ticked.
    EXPECT_EQ(names(list, true),
              (std::vector<std::string>{"en.lproj", "English.lproj", "en_GB.lproj"}));
    LanguageList::selectAll(list);
    EXPECT_EQ(names(list, false), std::vector<std::string>{});

    LanguageList::unselectAll(list);
    LanguageList::toggle(list, 3);
    // fr.lproj was ticked back, so four entries are written: en, English, fr, en_GB in list order,
    // putting fr.lproj at index 2.
    LanguageList::nextButtonAction(action, list);
    ASSERT_TRUE(action.languagesToCopy());
    EXPECT_EQ(action.languagesToCopy()->size(), 4u);
    EXPECT_EQ(action.languagesToCopy()->at(2).lprojFolderName, "fr.lproj");
}

TEST(LanguageCodeTablesTest, RowTitlesFallBackFromLocaleToTablesToKeys) {
    // Language lines give three codes, the English name and the French name; country lines give a
    // name and a code. The empty lines are ignored.
    auto tables = setup::LanguageCodeTables::fromText(
        "fre|fra|fr|French|français\npor||pt|Portuguese|portugais\nqaa-qtz|||Reserved|réservé\n",
        "FRANCE|FR\nBRAZIL|BR\n\n");
    auto noLocale = setup::LanguageCodeTables::LocaleDisplayName();
    auto identity = setup::LocalizedFormat::identity();
    EXPECT_EQ(tables.rowTitle("fr.lproj", noLocale, identity), "French (fr)");
    // A country suffix adds the country name in title case, and the code is shown in lower case.
    EXPECT_EQ(tables.rowTitle("pt_BR.lproj", noLocale, identity), "Portuguese (Brazil, pt_br)");
    // A folder named by a full language name matches that name and shows it in place of a code.
    EXPECT_EQ(tables.rowTitle("French.lproj", noLocale, identity), "French (French)");
    EXPECT_EQ(tables.rowTitle("xx.lproj", noLocale, identity), " (xx)");
    auto locale = [](const std::string& code) -> std::optional<std::string> {
        if (code == "de") {
            return std::string("deutsch");
        }
        return std::nullopt;
    };
    // A name from the locale callback takes precedence over the tables and has its first letter
    // capitalised.
    EXPECT_EQ(tables.rowTitle("de.lproj", locale, identity), "Deutsch (de)");
    EXPECT_EQ(tables.languageFromCode(""), "");
    EXPECT_FALSE(tables.countryFromCode("zz"));
}

}  // namespace
