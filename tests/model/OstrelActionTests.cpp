/*
 * Checks OstrelAction's defaults, the default filter list built from a system folder tree and a
 * version number, which folders a filter list reaches into, and which fields equality compares. It
 * also checks ActionFile, which saves an action as a keyed archive and reads it back. Round trips
 * start from fullAction, which sets every field, and expectSameFields compares every field,
 * including the ones isEqualTo skips. Archives laid out like the platform archiver's are built by
 * hand with HandArchive. They show that ActionFile reads mutable strings, "$null" references and
 * missing keys, and that it refuses archives holding something other than an action.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/ActionFile.h"
#include "model/OstrelAction.h"
#include "platform/FileContents.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "support/HandArchive.h"
#include "support/ScratchFolder.h"

using model::ActionFile;
using model::LanguageChoice;
using model::OSLFilter;
using model::OstrelAction;
using platform::Array;
using platform::Dictionary;
using platform::Uid;
using platform::Value;
using testsupport::HandArchive;
using testsupport::ScratchFolder;

namespace {

// Each filter is turned into "type description" text so that whole lists compare in one check and
// print readably when they differ. The visibility flag is left out, and expectSameFields checks it
// separately.
std::vector<std::string> paths(const std::vector<OSLFilter>& filters) {
    std::vector<std::string> out;
    for (const auto& f : filters) {
        out.push_back(std::to_string(f.type()) + " " + f.description());
    }
    return out;
}

// Every field gets a value, and the flags that default to true where tested (languages,
// permissions) are set false, so a field that is lost or left at its default shows up. The
// fractional seconds of the date are 1/8, which a double holds exactly, so the date can be
// compared with equality after a round trip.
OstrelAction fullAction() {
    OstrelAction a;
    a.setTitle("Nightly");
    a.setType(OstrelAction::kTypeClone);
    a.setSourceVolumePath("/");
    a.setDestinationVolumePath("/Volumes/Backup");
    a.setLastExecution(platform::Date(815000000.125));
    a.setCopyAllLanguages(false);
    a.setRepairSourcePermissions(false);
    a.setCopyUsers(true);
    a.setIsRemoteCopy(true);
    a.setDestinationRemotePath("/Volumes/Server");
    a.setLanguages(std::vector<LanguageChoice>{{"French.lproj", true}, {"de.lproj", false}});
    a.setFilters(std::vector<OSLFilter>{OSLFilter::filterWithType(12, "/a"),
                                        OSLFilter::filterWithType(14, "/b")});
    a.setUUID("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    a.setStatus(OstrelAction::kStatusSaved);
    a.setUserHomePath("/home/ann");
    return a;
}

// The comparison includes title, the remote fields and the home path, which isEqualTo does not
// compare, so a round trip must keep them too.
void expectSameFields(const OstrelAction& a, const OstrelAction& b) {
    EXPECT_EQ(a.title(), b.title());
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.sourceVolumePath(), b.sourceVolumePath());
    EXPECT_EQ(a.destinationVolumePath(), b.destinationVolumePath());
    EXPECT_EQ(a.lastExecution(), b.lastExecution());
    EXPECT_EQ(a.copyAllLanguages(), b.copyAllLanguages());
    EXPECT_EQ(a.repairSourcePermissions(), b.repairSourcePermissions());
    EXPECT_EQ(a.copyUsers(), b.copyUsers());
    EXPECT_EQ(a.isRemoteCopy(), b.isRemoteCopy());
    EXPECT_EQ(a.destinationRemotePath(), b.destinationRemotePath());
    EXPECT_EQ(a.languagesToCopy(), b.languagesToCopy());
    // Presence is asserted first, because the lines after it dereference both lists. Visibility is
    // then compared position by position.
    ASSERT_EQ(a.filters().has_value(), b.filters().has_value());
    if (a.filters()) {
        EXPECT_EQ(paths(*a.filters()), paths(*b.filters()));
        for (std::size_t i = 0; i < a.filters()->size(); ++i) {
            EXPECT_EQ((*a.filters())[i].isUserVisible(), (*b.filters())[i].isUserVisible());
        }
    }
    EXPECT_EQ(a.UUID(), b.UUID());
    EXPECT_EQ(a.status(), b.status());
    EXPECT_EQ(a.userHomePath(), b.userHomePath());
}

}  // namespace

// A new action has every optional text field, the language list, the last execution and the UUID
// absent. Its type and status are 0, and it is not a remote copy. All three copy flags are true, a
// home path is present, and the filter list holds the defaults, starting with "/Volumes".
TEST(OstrelAction, InitSetsTheDefaults) {
    OstrelAction a;
    EXPECT_FALSE(a.title() || a.sourceVolumePath() || a.destinationVolumePath() ||
                 a.languagesToCopy() || a.destinationRemotePath() || a.lastExecution() || a.UUID());
    EXPECT_EQ(a.type(), 0);
    EXPECT_EQ(a.status(), 0);
    EXPECT_FALSE(a.isRemoteCopy());
    EXPECT_TRUE(a.copyAllLanguages() && a.repairSourcePermissions() && a.copyUsers());
    EXPECT_TRUE(a.userHomePath());
    ASSERT_TRUE(a.filters());
    EXPECT_EQ(a.filters()->front().description(), "/Volumes");
}

// The scratch tree gives "Users" one real home folder beside "Shared" and a plain file, and gives
// the dyld folder one file beside a subfolder.
TEST(OstrelAction, DefaultFiltersFollowTheSystemVersionAndItsFolders) {
    ScratchFolder root;
    std::filesystem::create_directories(root / "Users/ann");
    std::filesystem::create_directories(root / "Users/Shared");
    std::ofstream(root / "Users/notes.txt") << "a file, not a home";
    std::filesystem::create_directories(root / "private/var/db/dyld/sub");
    std::ofstream(root / "private/var/db/dyld/dyld_shared_cache_x86_64") << "cache";

    // Only "ann" gets the per-user Caches and Saved Application State entries. "Shared" and
    // "notes.txt" get none, and only the file in the dyld folder is listed, not the subfolder.
    auto lion = paths(OstrelAction::defaultFilterList(root.path(), 100700));
    std::vector<std::string> expected{"14 /Volumes",
                                      "14 /automount",
                                      "14 /dev",
                                      "14 /private/tmp",
                                      "14 /.vol",
                                      "14 /Network",
                                      "14 /home",
                                      "14 /net",
                                      "14 /private/var/vm",
                                      "14 /private/var/tmp",
                                      "14 /.Spotlight-V100/Store-V1",
                                      "14 /.Spotlight-V100/Store-V2",
                                      "14 /private/var/folders",
                                      "14 /Users/ann/Library/Caches",
                                      "14 /Users/ann/Library/Saved Application State",
                                      "12 /.hotfiles.btree",
                                      "13 /.DocumentRevisions-V100",
                                      "13 /.MobileBackups",
                                      "12 /private/var/db/dyld/dyld_shared_cache_x86_64"};
    EXPECT_EQ(lion, expected);

    // The lower version number yields four fewer entries, and "/private/var/folders" is among the
    // ones left out.
    auto snowLeopard = paths(OstrelAction::defaultFilterList(root.path(), 100608));
    EXPECT_EQ(snowLeopard.size(), expected.size() - 4);
    EXPECT_EQ(std::count(snowLeopard.begin(), snowLeopard.end(), "14 /private/var/folders"), 0);

    // A system without those folders contributes only the fixed entries.
    ScratchFolder bare;
    // The full list has 19 entries, and 3 of them come from the scratch tree (two per-user entries
    // and the dyld file). An empty root therefore gives 19 - 3 = 16.
    EXPECT_EQ(OstrelAction::defaultFilterList(bare.path(), 100905).size(), 16u);
}

// A walk matches its items' paths against the filters only in the folders this names.
TEST(OstrelAction, FiltersNameTheFoldersWhoseItemsTheyFilter) {
    // filtersAnItemIn is true when some filter's path sits directly in the given folder.
    // "/Volumes" makes "/" true, and the Caches path makes "/Users/ann/Library" true. It is false
    // for the grandparent "/Users/ann" and for the filtered folder itself.
    OstrelAction action;
    action.setFilters(std::nullopt);
    EXPECT_FALSE(action.filtersAnItemIn("/"));
    action.setFilters(std::vector<OSLFilter>{
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/Volumes"),
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/Users/ann/Library/Caches"),
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "/trailing/"),
        OSLFilter::filterWithType(OSLFilter::kFullPathFilter, "relative")});
    EXPECT_TRUE(action.filtersAnItemIn("/"));
    EXPECT_TRUE(action.filtersAnItemIn("/Users/ann/Library"));
    EXPECT_FALSE(action.filtersAnItemIn("/Users/ann"));
    EXPECT_FALSE(action.filtersAnItemIn("/Users/ann/Library/Caches"));
    // The factory has already turned "/trailing/" into "/trailing". That filter therefore sits in
    // "/", not inside "/trailing".
    EXPECT_FALSE(action.filtersAnItemIn("/trailing")) << "names no item a walk meets";
    EXPECT_FALSE(action.filtersAnItemIn(""));
}

// Title, the remote-copy flag, the remote path and the home path are left out of equality, so
// changing all four still gives equal actions.
TEST(OstrelAction, EqualityIgnoresTitleRemoteFieldsAndHome) {
    OstrelAction a = fullAction();
    OstrelAction b = fullAction();
    b.setTitle("Other");
    b.setIsRemoteCopy(false);
    b.setDestinationRemotePath(std::nullopt);
    b.setUserHomePath("/root");
    EXPECT_TRUE(a.isEqualTo(b));

    // Each check starts from a fresh fullAction, so only the one change applied by the lambda can
    // make the actions differ.
    auto differs = [&](auto change) {
        OstrelAction c = fullAction();
        change(c);
        return !a.isEqualTo(c);
    };
    EXPECT_TRUE(differs([](OstrelAction& c) { c.setCopyUsers(false); }));
    EXPECT_TRUE(differs([](OstrelAction& c) { c.setStatus(0); }));
    EXPECT_TRUE(differs([](OstrelAction& c) { c.setUUID(std::nullopt); }));
    EXPECT_TRUE(differs([](OstrelAction& c) { c.setLastExecution(platform::Date(1)); }));
    EXPECT_TRUE(differs([](OstrelAction& c) { c.setLanguages(std::nullopt); }));
    // Same number of filters, one of them different, in any position.
    EXPECT_TRUE(differs([](OstrelAction& c) {
        c.setFilters(std::vector<OSLFilter>{OSLFilter::filterWithType(14, "/b"),
                                            OSLFilter::filterWithType(12, "/c")});
    }));
    EXPECT_FALSE(differs([](OstrelAction& c) {
        c.setFilters(std::vector<OSLFilter>{OSLFilter::filterWithType(14, "/b"),
                                            OSLFilter::filterWithType(12, "/a")});
    }));
    // Language entries are counted, not compared.
    EXPECT_FALSE(differs([](OstrelAction& c) {
        c.setLanguages(std::vector<LanguageChoice>{{"x.lproj", false}, {"y.lproj", true}});
    }));
    // Absent UUIDs are equal.
    OstrelAction noId = fullAction();
    noId.setUUID(std::nullopt);
    OstrelAction noIdEither = fullAction();
    noIdEither.setUUID(std::nullopt);
    EXPECT_TRUE(noId.isEqualTo(noIdEither));
}

TEST(ActionFile, EveryFieldSurvivesARoundTrip) {
    ScratchFolder folder;
    auto file = folder / "A.osl4actions";
    OstrelAction original = fullAction();
    // -2 is written as its 32-bit pattern, 0xFFFFFFFE, zero-extended into a 64-bit integer.
    // Narrowing it back to 32 bits gives -2 again.
    original.setType(-2);  // stored zero-extended, read back narrowed
    auto filters = *original.filters();
    // One filter is made visible, so that a true visibility flag has to survive the file.
    filters[1].setIsUserVisible(true);
    original.setFilters(filters);
    ASSERT_TRUE(ActionFile::write(original, file));
    auto back = ActionFile::read(file);
    ASSERT_TRUE(back);
    expectSameFields(original, *back);
    EXPECT_TRUE(original.isEqualTo(*back));
}

// The action has both lists and its title unset.
TEST(ActionFile, AbsentListsStayAbsentAndNoDefaultsAreAdded) {
    ScratchFolder folder;
    auto file = folder / "B.osl4actions";
    OstrelAction bare;
    bare.setFilters(std::nullopt);
    bare.setLanguages(std::nullopt);
    ASSERT_TRUE(ActionFile::write(bare, file));

    auto root = platform::KeyedUnarchiver::unarchiveFile(file);
    ASSERT_TRUE(root && root->asObject());
    // Absent fields are left out of the archive entirely, with no placeholder value stored for
    // them.
    EXPECT_FALSE(root->asObject()->containsValueForKey("OSLAction_filtersKey"));
    EXPECT_FALSE(root->asObject()->containsValueForKey("OSLAction_languageListKey"));
    EXPECT_FALSE(root->asObject()->containsValueForKey("OSLAction_titleKey"));

    // Reading keeps the lists absent instead of putting back the default filter list that a new
    // OstrelAction would carry.
    auto back = ActionFile::read(file);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->filters());
    EXPECT_FALSE(back->languagesToCopy());
}

// The archive's fields keep the order in which encodeWithCoder wrote them. The class chain is the
// action's class followed by NSObject.
TEST(ActionFile, KeysAreWrittenInTheirOrder) {
    auto archived = fullAction().encodeWithCoder();
    std::vector<std::string> keys;
    for (const auto& [key, value] : archived.fields()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "OSLAction_titleKey", "OSLAction_typeKey", "OSLAction_sourceVolKey",
                        "OSLAction_destinationVolKey", "OSLAction_lastExecutionKey",
                        "OSLAction_languageListKey", "OSLAction_filtersKey",
                        "OSLAction_languageKey", "OSLAction_permissionsKey", "OSLAction_usersKey",
                        "OSLAction_remotecopyKey", "OSLAction_remoteVolKey", "OSLAction_statusKey",
                        "OSLAction_uuidKey", "OSLAction_homePathKey"}));
    EXPECT_EQ(archived.classChain(), (std::vector<std::string>{"OstrelAction", "NSObject"}));
    OstrelAction negative;
    negative.setType(-1);
    // The type is encoded as the 32-bit pattern widened without sign extension, so -1 becomes
    // 0xFFFFFFFF, not -1.
    EXPECT_EQ(negative.encodeWithCoder().decodeInt64("OSLAction_typeKey"), 0xFFFFFFFFll);
}

namespace {

// An action file laid out the way the platform's own archiver writes one: mutable strings and
// collections, numbers as shared entries, absent objects either as "$null" references or as
// missing keys.
platform::Data macStyleActionFile(platform::PropertyList::Format format) {
    // Classes are registered first. Each add call returns the reference that later objects use to
    // point at that object.
    HandArchive a;
    Uid actionClass = a.addClass({"OstrelAction", "NSObject"});
    Uid filterClass = a.addClass({"OSLFilter", "NSObject"});
    Uid mstring = a.addClass({"NSMutableString", "NSString", "NSObject"});
    Uid marray = a.addClass({"NSMutableArray", "NSArray", "NSObject"});
    Uid mdict = a.addClass({"NSMutableDictionary", "NSDictionary", "NSObject"});
    Uid dateClass = a.addClass({"NSDate", "NSObject"});

    // The title is a mutable-string object and the source is a bare string, so the reader must
    // accept strings in both forms.
    Uid title = a.add(Dictionary{{"NS.string", "Mac title"}, {"$class", mstring}});
    Uid source = a.add("/");
    Uid when = a.add(Dictionary{{"NS.time", 700000000.5}, {"$class", dateClass}});
    Uid filterPath = a.add("/private/tmp");
    Uid filter = a.add(Dictionary{{"OSLFilter_typeKey", std::int64_t{14}},
                                  {"OSLFilter_pathKey", filterPath},
                                  {"OSLFilter_userVisibleKey", false},
                                  {"$class", filterClass}});
    // This filter has no type key, and its path is Uid{0}, the archive's "$null" entry.
    Uid noPathFilter = a.add(Dictionary{{"OSLFilter_pathKey", Uid{0}}, {"$class", filterClass}});
    Uid filters = a.add(
        Dictionary{{"NS.objects", Array{Value(filter), Value(noPathFilter)}}, {"$class", marray}});
    Uid nameKey = a.add("lprojFolderNameKey");
    Uid copyKey = a.add("copyLanguageKey");
    Uid lproj = a.add(Dictionary{{"NS.string", "fr.lproj"}, {"$class", mstring}});
    Uid yes = a.add(true);
    // Each language choice is a mutable dictionary whose keys and values are stored as parallel
    // reference arrays.
    Uid language = a.add(Dictionary{{"NS.keys", Array{Value(nameKey), Value(copyKey)}},
                                    {"NS.objects", Array{Value(lproj), Value(yes)}},
                                    {"$class", mdict}});
    Uid languages = a.add(Dictionary{{"NS.objects", Array{Value(language)}}, {"$class", marray}});
    Uid uuid = a.add("11111111-2222-3333-4444-555555555555");
    Uid home = a.add("/Users/ann");
    Uid action = a.add(Dictionary{{"OSLAction_titleKey", title},
                                  {"OSLAction_typeKey", std::int64_t{2}},
                                  {"OSLAction_sourceVolKey", source},
                                  {"OSLAction_destinationVolKey", Uid{0}},
                                  {"OSLAction_lastExecutionKey", when},
                                  {"OSLAction_languageListKey", languages},
                                  {"OSLAction_filtersKey", filters},
                                  {"OSLAction_languageKey", true},
                                  {"OSLAction_permissionsKey", false},
                                  {"OSLAction_usersKey", true},
                                  {"OSLAction_remotecopyKey", false},
                                  {"OSLAction_remoteVolKey", Uid{0}},
                                  {"OSLAction_statusKey", std::int64_t{1}},
                                  {"OSLAction_uuidKey", uuid},
                                  {"OSLAction_homePathKey", home},
                                  {"$class", actionClass}});
    return a.bytes(action, format);
}

}  // namespace

// The same archive is read from both the binary and the XML property-list formats.
TEST(ActionFile, ReadsArchivesWrittenByThePlatformsArchiver) {
    for (auto format :
         {platform::PropertyList::Format::Binary, platform::PropertyList::Format::Xml}) {
        ScratchFolder folder;
        auto file = folder / "Mac.osl4actions";
        ASSERT_TRUE(platform::FileContents::writeAtomically(file, macStyleActionFile(format)));
        auto action = ActionFile::read(file);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->title(), "Mac title");
        // The stored type 2 reads back as kTypeMiniSystem.
        EXPECT_EQ(action->type(), OstrelAction::kTypeMiniSystem);
        EXPECT_EQ(action->sourceVolumePath(), "/");
        EXPECT_FALSE(action->destinationVolumePath());
        EXPECT_FALSE(action->destinationRemotePath());
        EXPECT_EQ(action->lastExecution(), platform::Date(700000000.5));
        ASSERT_TRUE(action->languagesToCopy());
        EXPECT_EQ(*action->languagesToCopy(), (std::vector<LanguageChoice>{{"fr.lproj", true}}));
        ASSERT_TRUE(action->filters());
        ASSERT_EQ(action->filters()->size(), 2u);
        EXPECT_EQ((*action->filters())[0].type(), OSLFilter::kEmptyFolderFilter);
        EXPECT_EQ((*action->filters())[0].path(), "/private/tmp");
        // A filter whose archive lacks the type key has type 0 and no path.
        EXPECT_EQ((*action->filters())[1].type(), 0);
        EXPECT_FALSE((*action->filters())[1].path());
        EXPECT_TRUE(action->copyAllLanguages());
        EXPECT_FALSE(action->repairSourcePermissions());
        EXPECT_TRUE(action->copyUsers());
        EXPECT_EQ(action->status(), 1);
        EXPECT_EQ(action->UUID(), "11111111-2222-3333-4444-555555555555");
        EXPECT_EQ(action->userHomePath(), "/Users/ann");
    }
}

// An archive holding only the class reads as an action, but missing keys give false flags, no home
// path, no filters and type 0. A new OstrelAction instead starts with true flags, a home path and
// default filters.
TEST(ActionFile, MissingKeysGiveABareRecord) {
    HandArchive a;
    Uid cls = a.addClass({"OstrelAction", "NSObject"});
    Uid action = a.add(Dictionary{{"$class", cls}});
    ScratchFolder folder;
    ASSERT_TRUE(platform::FileContents::writeAtomically(folder / "x.osl4actions", a.bytes(action)));
    auto back = ActionFile::read(folder / "x.osl4actions");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->filters());
    EXPECT_FALSE(back->copyUsers() || back->copyAllLanguages() || back->repairSourcePermissions());
    EXPECT_FALSE(back->userHomePath());
    EXPECT_EQ(back->type(), 0);
}

// A missing file and an archive whose root is a plain string both read as no action.
TEST(ActionFile, OtherContentIsNoAction) {
    ScratchFolder folder;
    EXPECT_FALSE(ActionFile::read(folder / "missing.osl4actions"));
    // A keyed archive of something else.
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(Value("just a string"),
                                                           folder / "s.osl4actions"));
    EXPECT_FALSE(ActionFile::read(folder / "s.osl4actions"));
    // An action whose filter list holds a foreign object is refused rather than thinned out.
    HandArchive a;
    Uid cls = a.addClass({"OstrelAction", "NSObject"});
    Uid arr = a.addClass({"NSArray", "NSObject"});
    Uid odd = a.add("not a filter");
    Uid list = a.add(Dictionary{{"NS.objects", Array{Value(odd)}}, {"$class", arr}});
    Uid action = a.add(Dictionary{{"OSLAction_filtersKey", list}, {"$class", cls}});
    ASSERT_TRUE(
        platform::FileContents::writeAtomically(folder / "odd.osl4actions", a.bytes(action)));
    // A single non-filter object in the filter list makes the whole read fail.
    EXPECT_FALSE(ActionFile::read(folder / "odd.osl4actions"));
    // A title that is not a string.
    HandArchive b;
    Uid cls2 = b.addClass({"OstrelAction", "NSObject"});
    Uid number = b.add(std::int64_t{5});
    Uid bad = b.add(Dictionary{{"OSLAction_titleKey", number}, {"$class", cls2}});
    ASSERT_TRUE(platform::FileContents::writeAtomically(folder / "bad.osl4actions", b.bytes(bad)));
    // A title stored as a number makes the read fail instead of leaving the title absent.
    EXPECT_FALSE(ActionFile::read(folder / "bad.osl4actions"));
}
