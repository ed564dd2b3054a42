/*
 * Tests PropertyList's serialize and parse in binary and XML form, its file helpers, and
 * UserDefaults, which stores values in such a file. One sample dictionary holds a value of each
 * kind and must come back equal from both formats. Failure shows as an empty or false result
 * rather than a partial value: for values with no property list form, for truncated or malformed
 * input, for nesting past kMaxDepth and for bad file paths. UserDefaults must persist as XML
 * across instances and start empty when its file cannot be parsed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/FileContents.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ScratchFolder.h"

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::PropertyList;
using platform::Value;

namespace {

Value sample() {
    // Covers a negative integer, one beyond 32 bits (1 << 40 is 1099511627776), a real, a boolean,
    // non-ASCII text, bytes up to 255, a date, an array nesting a dictionary, and a Uid.
    return Dictionary{{"negative", std::int64_t{-5}},
                      {"large", std::int64_t{1} << 40},
                      {"real", 0.1},
                      {"yes", true},
                      {"text", std::string("caf\xc3\xa9 \xf0\x9f\x98\x80")},
                      {"bytes", Data{0, 1, 2, 255}},
                      {"when", platform::Date(123456789.0)},  // XML keeps whole seconds
                      {"list", Array{Value(1), Value("two"), Value(Dictionary{{"x", false}})}},
                      {"ref", platform::Uid{7}}};
}

Data bytesOf(const std::string& text) {
    return Data(text.begin(), text.end());
}

}  // namespace

TEST(PropertyList, BothFormatsRoundTripEveryKindOfValue) {
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        auto bytes = PropertyList::serialize(sample(), format);
        ASSERT_TRUE(bytes);
        auto back = PropertyList::parse(*bytes);
        ASSERT_TRUE(back);
        // The streamed label tells which of the two formats broke equality.
        EXPECT_EQ(*back, sample()) << (format == PropertyList::Format::Binary ? "binary" : "xml");
    }
}

TEST(PropertyList, BinaryOutputStartsWithTheFormatMagic) {
    auto bytes = PropertyList::serialize(Value("x"), PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    // Only the first eight bytes are compared; they hold the fixed tag, and the rest depends on
    // the value.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreRefused) {
    // A default-constructed Value fails whether alone or nested in an array, and an ArchivedObject
    // has no form in either format.
    EXPECT_FALSE(PropertyList::serialize(Value(), PropertyList::Format::Binary));
    EXPECT_FALSE(PropertyList::serialize(Array{Value(1), Value()}, PropertyList::Format::Xml));
    EXPECT_FALSE(
        PropertyList::serialize(platform::ArchivedObject({"X"}), PropertyList::Format::Xml));
}

TEST(PropertyList, MalformedInputYieldsNothing) {
    EXPECT_FALSE(PropertyList::parse({}));
    EXPECT_FALSE(PropertyList::parse(bytesOf("not a property list")));
    // A correct binary header followed by only two bytes is still rejected.
    EXPECT_FALSE(PropertyList::parse(bytesOf("bplist00\x01\x02")));
    // A dict left open with a key but no value is rejected.
    EXPECT_FALSE(PropertyList::parse(bytesOf("<?xml version=\"1.0\"?><plist><dict><key>a</key>")));
}

TEST(PropertyList, NestingBeyondTheLimitIsRefused) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Ten levels past the limit, so the result does not hinge on whether the limit itself is
    // inclusive.
    for (int i = 0; i < PropertyList::kMaxDepth + 10; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < PropertyList::kMaxDepth + 10; ++i) {
        deep += "</array>";
    }
    deep += "</plist>";
    EXPECT_FALSE(PropertyList::parse(bytesOf(deep)));

    // Each pass wraps the previous value in one more array, giving kMaxDepth + 11 levels counting
    // the innermost empty one.
    Value nested = Array{};
    for (int i = 0; i < PropertyList::kMaxDepth + 10; ++i) {
        nested = Array{nested};
    }
    EXPECT_FALSE(PropertyList::serialize(nested, PropertyList::Format::Binary));
}

TEST(PropertyList, FilesAreWrittenAtomicallyAndReadBack) {
    testsupport::ScratchFolder folder;
    auto file = folder / "a.plist";
    ASSERT_TRUE(PropertyList::writeFile(file, sample(), PropertyList::Format::Binary));
    EXPECT_EQ(PropertyList::readFile(file), sample());
    // readFile must fail both for a missing file and for a directory.
    EXPECT_FALSE(PropertyList::readFile(folder / "missing.plist"));
    EXPECT_FALSE(PropertyList::readFile(folder.path()));  // a folder is no file
    // A missing parent folder makes writeFile fail; it does not create the folders.
    EXPECT_FALSE(PropertyList::writeFile(folder / "no/such/folder/a.plist", sample(),
                                         PropertyList::Format::Xml));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary left behind
}

TEST(UserDefaults, StoresValuesAsAnXmlFileAndReadsThemBack) {
    testsupport::ScratchFolder folder;
    // The nested Library/Preferences folders do not yet exist in the scratch folder; they must be
    // created by the time synchronize succeeds.
    auto file = folder / "Library/Preferences/com.example.plist";
    {
        platform::UserDefaults defaults(file);
        // An absent key reads as false.
        EXPECT_FALSE(defaults.boolForKey("OSL4_CompareFileSize"));
        defaults.setBool("OSL4_CompareFileSize", true);
        defaults.setObject("name", "value");
        ASSERT_TRUE(defaults.synchronize());
    }
    auto raw = platform::FileContents::read(file, 1 << 20);
    ASSERT_TRUE(raw);
    // Finding the key as an XML element in the raw bytes shows the file was written as XML, not
    // binary.
    EXPECT_NE(std::string(raw->begin(), raw->end()).find("<key>OSL4_CompareFileSize</key>"),
              std::string::npos);
    platform::UserDefaults again(file);
    EXPECT_TRUE(again.boolForKey("OSL4_CompareFileSize"));
    EXPECT_EQ(again.objectForKey("name"), Value("value"));
    again.removeObject("name");
    // After removeObject the key reads as a null Value.
    EXPECT_TRUE(again.objectForKey("name").isNull());
}

TEST(UserDefaults, ADamagedFileGivesAnEmptyDomain) {
    testsupport::ScratchFolder folder;
    auto file = folder / "broken.plist";
    // The damaged file is written with the same atomic helper, so only its content is at fault.
    ASSERT_TRUE(platform::FileContents::writeAtomically(file, bytesOf("garbage")));
    platform::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.boolForKey("anything"));
}
