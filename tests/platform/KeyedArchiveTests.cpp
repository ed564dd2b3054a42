/*
 * Tests the keyed archiver and unarchiver against the NSKeyedArchiver property-list layout. That
 * layout is a top dictionary with $version, $archiver, $top and an $objects array, where index 0
 * is "$null" and entries refer to one another by Uid index. thing() builds a sample object graph
 * and entry() follows an index into $objects. HandArchive assembles archives entry by entry, so
 * tests can form shared, cyclic, out-of-range and deeply nested references; the unarchiver must
 * return an empty result for each malformed one.
 */
#include <gtest/gtest.h>

#include "platform/ErrorRecord.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"
#include "support/HandArchive.h"

using platform::ArchivedObject;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::PropertyList;
using platform::Uid;
using platform::Value;
using testsupport::HandArchive;

namespace {

// Covers each kind of encode call: inline scalars, nil, a date, data, an array holding a nested
// object, and a dictionary. The round-trip test builds it twice and compares, so it must give the
// same value each time.
Value thing() {
    ArchivedObject inner({"Inner", "NSObject"});
    inner.encodeObject("name", "inner");
    ArchivedObject outer({"Outer", "Base", "NSObject"});
    outer.encodeObject("title", "hello");
    outer.encodeInt64("count", -3);
    outer.encodeBool("flag", true);
    outer.encodeDouble("ratio", 0.25);
    outer.encodeObject("nothing", Value());
    outer.encodeObject("when", platform::Date(1000.25));
    outer.encodeObject("bytes", Data{1, 2, 3});
    outer.encodeObject("list", Array{Value(inner), Value("s"), Value(std::int64_t{9})});
    outer.encodeObject("map", Dictionary{{"k", Value("v")}, {"n", Value(true)}});
    return outer;
}

// Dereferences every lookup without checks, so index must name a dictionary entry in a well-formed
// archive.
const Dictionary& entry(const Value& archive, std::size_t index) {
    return *(*archive.asDictionary()->find("$objects")->asArray())[index].asDictionary();
}

}  // namespace

TEST(KeyedArchiver, WritesTheLayoutThePlatformReads) {
    auto bytes = KeyedArchiver::archivedData(thing());
    ASSERT_TRUE(bytes);
    auto plist = PropertyList::parse(*bytes);
    ASSERT_TRUE(plist);
    const Dictionary& top = *plist->asDictionary();
    EXPECT_EQ(*top.find("$version"), Value(std::int64_t{100000}));
    EXPECT_EQ(*top.find("$archiver"), Value("NSKeyedArchiver"));
    const Array& objects = *top.find("$objects")->asArray();
    EXPECT_EQ(objects[0], Value("$null"));
    // root is the index of the top object inside $objects.
    Uid root = *top.find("$top")->asDictionary()->find("root")->asUid();

    const Dictionary& outer = entry(*plist, root.index);
    // Scalars encoded by key are inline; objects are references; nil is a reference to $null.
    EXPECT_EQ(*outer.find("count"), Value(std::int64_t{-3}));
    EXPECT_EQ(*outer.find("flag"), Value(true));
    // nil is stored as Uid 0, which points at the "$null" string at index 0.
    EXPECT_EQ(*outer.find("nothing"), Value(Uid{0}));
    EXPECT_EQ(objects[outer.find("title")->asUid()->index], Value("hello"));
    // Keys keep the order they were encoded in, with the class last.
    std::vector<std::string> keys;
    for (const auto& [key, value] : outer) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "count", "flag", "ratio", "nothing", "when",
                                              "bytes", "list", "map", "$class"}));
    // The class entry lists the chain in the order given to ArchivedObject, most derived first.
    const Dictionary& cls = entry(*plist, outer.find("$class")->asUid()->index);
    EXPECT_EQ(*cls.find("$classname"), Value("Outer"));
    EXPECT_EQ(*cls.find("$classes"),
              Value(Array{Value("Outer"), Value("Base"), Value("NSObject")}));

    // A Date is archived as its own object whose NS.time equals the Date's seconds.
    const Dictionary& date = entry(*plist, outer.find("when")->asUid()->index);
    EXPECT_EQ(*date.find("NS.time"), Value(1000.25));
    const Dictionary& list = entry(*plist, outer.find("list")->asUid()->index);
    // The array entry holds three references, and its own class chain is NSArray then NSObject.
    EXPECT_EQ(list.find("NS.objects")->asArray()->size(), 3u);
    const Dictionary& listClass = entry(*plist, list.find("$class")->asUid()->index);
    EXPECT_EQ(*listClass.find("$classes"), Value(Array{Value("NSArray"), Value("NSObject")}));
}

TEST(KeyedArchiver, RoundTripsThroughTheUnarchiverInBothFormats) {
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        auto bytes = KeyedArchiver::archivedData(thing(), format);
        ASSERT_TRUE(bytes);
        auto back = KeyedUnarchiver::unarchive(*bytes);
        ASSERT_TRUE(back);
        // Equality with a freshly built thing() shows that dates, data, arrays and dictionaries
        // decode back to the same value types.
        EXPECT_EQ(*back, thing());
    }
}

TEST(KeyedArchiver, RawReferencesCannotBeArchived) {
    // A bare Uid inside the value to archive makes archivedData fail.
    EXPECT_FALSE(KeyedArchiver::archivedData(Array{Value(Uid{3})}));
}

TEST(KeyedUnarchiver, ReadsMutableFoundationClassesAndSharedObjects) {
    HandArchive a;
    Uid mutableString = a.addClass({"NSMutableString", "NSString", "NSObject"});
    Uid mutableArray = a.addClass({"NSMutableArray", "NSArray", "NSObject"});
    Uid mutableDict = a.addClass({"NSMutableDictionary", "NSDictionary", "NSObject"});
    Uid date = a.addClass({"NSDate", "NSObject"});
    Uid data = a.addClass({"NSMutableData", "NSData", "NSObject"});
    // The string entry is referenced by both the dictionary and the array, so it must decode to
    // "shared" in both places.
    Uid text = a.add(Dictionary{{"NS.string", "shared"}, {"$class", mutableString}});
    Uid when = a.add(Dictionary{{"NS.time", 86400.5}, {"$class", date}});
    Uid blob = a.add(Dictionary{{"NS.data", Data{9, 8}}, {"$class", data}});
    Uid key = a.add("key");
    // The dictionary is built from parallel NS.keys and NS.objects arrays that pair up by
    // position.
    Uid map = a.add(Dictionary{{"NS.keys", Array{Value(key)}},
                               {"NS.objects", Array{Value(text)}},
                               {"$class", mutableDict}});
    Uid list =
        a.add(Dictionary{{"NS.objects", Array{Value(text), Value(map), Value(when), Value(blob)}},
                         {"$class", mutableArray}});
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        auto value = KeyedUnarchiver::unarchive(a.bytes(list, format));
        ASSERT_TRUE(value);
        // The mutable subclasses decode to the same plain values as their immutable bases.
        EXPECT_EQ(*value, Value(Array{Value("shared"), Value(Dictionary{{"key", "shared"}}),
                                      Value(platform::Date(86400.5)), Value(Data{9, 8})}));
    }
}

TEST(KeyedUnarchiver, UnknownClassesKeepTheirChainAndResolvedFields) {
    HandArchive a;
    Uid cls = a.addClass({"Custom", "NSObject"});
    Uid name = a.add("n");
    Uid object = a.add(
        Dictionary{{"name", name}, {"gone", Uid{0}}, {"count", std::int64_t{4}}, {"$class", cls}});
    auto value = KeyedUnarchiver::unarchive(a.bytes(object));
    ASSERT_TRUE(value && value->asObject());
    const ArchivedObject& o = *value->asObject();
    // An unknown class becomes an ArchivedObject that keeps its chain and resolves its referenced
    // fields.
    EXPECT_EQ(o.classChain(), (std::vector<std::string>{"Custom", "NSObject"}));
    EXPECT_EQ(o.decodeObject("name"), Value("n"));
    EXPECT_TRUE(o.decodeObject("gone").isNull());
    EXPECT_TRUE(o.containsValueForKey("gone"));
    EXPECT_EQ(o.decodeInt64("count"), 4);
}

TEST(KeyedUnarchiver, DamagedOrHostileArchivesYieldNothing) {
    auto expectNothing = [](const HandArchive& a, Uid root, const char* what) {
        EXPECT_FALSE(KeyedUnarchiver::unarchive(a.bytes(root))) << what;
    };
    {
        HandArchive a;
        // A root that points at "$null", or past the end of $objects, yields nothing.
        expectNothing(a, Uid{0}, "root is $null");
        expectNothing(a, Uid{99}, "root out of range");
    }
    {
        HandArchive a;
        Uid cls = a.addClass({"NSArray", "NSObject"});
        Uid self = a.add(Value());
        // set replaces the placeholder, so the array's only element is the array itself; the cycle
        // must be refused rather than followed.
        a.set(self, Dictionary{{"NS.objects", Array{Value(self)}}, {"$class", cls}});
        expectNothing(a, self, "an array holding itself");
    }
    {
        HandArchive a;
        Uid cls = a.addClass({"NSArray", "NSObject"});
        Uid list = a.add(Dictionary{{"NS.objects", Array{Value(Uid{1000})}}, {"$class", cls}});
        expectNothing(a, list, "element out of range");
        Uid wrong = a.add(Dictionary{{"NS.objects", "not a list"}, {"$class", cls}});
        expectNothing(a, wrong, "objects of the wrong kind");
        Uid noClass = a.add(Dictionary{{"NS.objects", Array{}}});
        expectNothing(a, noClass, "no class");
        Uid classIsString = a.add(Dictionary{{"$class", Uid{1000}}});
        expectNothing(a, classIsString, "class out of range");
    }
    {
        HandArchive a;
        Uid cls = a.addClass({"NSDictionary", "NSObject"});
        Uid key = a.add("k");
        // One key against zero objects.
        Uid map = a.add(
            Dictionary{{"NS.keys", Array{Value(key)}}, {"NS.objects", Array{}}, {"$class", cls}});
        expectNothing(a, map, "keys and objects of different lengths");
    }
    {
        HandArchive a;
        Uid cls = a.addClass({"NSArray", "NSObject"});
        Uid innermost = a.add("leaf");
        // Each pass wraps the previous entry in another array, giving kMaxDepth + 5 levels, which
        // exceeds the depth limit.
        for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) {
            innermost = a.add(Dictionary{{"NS.objects", Array{Value(innermost)}}, {"$class", cls}});
        }
        expectNothing(a, innermost, "nesting beyond the limit");
    }
    // Not an archive at all, or another archiver's.
    EXPECT_FALSE(KeyedUnarchiver::unarchive(
        *PropertyList::serialize(Value("x"), PropertyList::Format::Binary)));
    HandArchive other;
    Value foreign = other.archive(other.add("s"));
    Dictionary changed = *foreign.asDictionary();
    // An otherwise valid archive with a different $archiver value is refused, so the unarchiver
    // checks that field.
    changed.set("$archiver", "SomethingElse");
    EXPECT_FALSE(KeyedUnarchiver::unarchive(
        *PropertyList::serialize(changed, PropertyList::Format::Binary)));
}

TEST(KeyedUnarchiver, ManyReferencesToOneObjectAreDecodedOnce) {
    // Each level refers to the one below twice: 2^12 leaves once expanded, 12 objects shared.
    // (Fan-out far beyond the file's size is refused: see the decode-bound tests.)
    HandArchive a;
    Uid cls = a.addClass({"NSArray", "NSObject"});
    Uid level = a.add("leaf");
    for (int i = 0; i < 12; ++i) {
        level =
            a.add(Dictionary{{"NS.objects", Array{Value(level), Value(level)}}, {"$class", cls}});
    }
    auto value = KeyedUnarchiver::unarchive(a.bytes(level));
    ASSERT_TRUE(value);
    const Array& top = *value->asArray();
    ASSERT_EQ(top.size(), 2u);
    // asArray returns addresses, so equal results mean both elements share one decoded array
    // rather than holding two equal copies.
    EXPECT_EQ(top[0].asArray(), top[1].asArray());
}

TEST(ErrorRecord, ArchivesAsAnErrorObjectAndReadsBack) {
    platform::ErrorRecord underlying{"NSPOSIXErrorDomain", 28, {}};
    // The error holds an underlying error in its dictionary, so the nested archived form must
    // survive the round trip too.
    platform::ErrorRecord error{"CloneCopyUtilErrorDomain", 5,
                                Dictionary{{"OSL4MoreInfosKey", "Copying data"},
                                           {"OSL4TimeKey", platform::Date(5.0)},
                                           {"NSUnderlyingError", underlying.archived()}}};
    auto bytes = KeyedArchiver::archivedData(Array{Value(error.archived())});
    ASSERT_TRUE(bytes);
    auto back = KeyedUnarchiver::unarchive(*bytes);
    ASSERT_TRUE(back && back->asArray());
    auto record = platform::ErrorRecord::fromArchived(back->asArray()->front());
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, error);
    // The record is archived under the class name NSError, and a value that is not an error object
    // gives an empty result.
    EXPECT_EQ(back->asArray()->front().asObject()->className(), "NSError");
    EXPECT_FALSE(platform::ErrorRecord::fromArchived(Value("not an error")));
}
