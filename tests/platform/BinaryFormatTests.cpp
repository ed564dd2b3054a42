// Our binary property-list reader and writer checked against an independent implementation of
// the format, libplist's, in both directions.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>

#include "platform/PropertyList.h"

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::PropertyList;
using platform::Value;

namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

Value sample(bool withReference = true) {
    Array many;
    for (int i = 0; i < 300; ++i) {  // more than 255 objects: two-byte references
        many.emplace_back(std::int64_t{i} * 1000003);
    }
    std::string longText(70000, 'x');  // counts and offsets past 16 bits
    Dictionary values{{"ascii", "plain"},
                      {"unicode", std::string("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80")},
                      {"negative", std::int64_t{-42}},
                      {"big", std::int64_t{1} << 62},
                      {"real", -2.5},
                      {"flag", false},
                      {"data", Data(20, 7)},
                      {"date", platform::Date(100.0)},
                      {"long", longText},
                      {"many", many}};
    if (withReference) {
        values.set("uid", platform::Uid{300});
    }
    return values;
}

}  // namespace

TEST(BinaryFormat, LibplistReadsWhatWeWrite) {
    auto ours = PropertyList::serialize(sample(), PropertyList::Format::Binary);
    ASSERT_TRUE(ours);
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(ours->data()), static_cast<uint32_t>(ours->size()),
                   &raw);
    Plist parsed(raw);
    ASSERT_TRUE(parsed);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(parsed.get(), &xml, &length);
    ASSERT_TRUE(xml);
    Data xmlBytes(xml, xml + length);
    plist_to_xml_free(xml);
    // Back through the XML reader, which is libplist's: the same values.
    EXPECT_EQ(PropertyList::parse(xmlBytes), sample());
}

TEST(BinaryFormat, WeReadWhatLibplistWrites) {
    // Without references: libplist reads the XML form of a reference as a dictionary.
    auto xml = PropertyList::serialize(sample(false), PropertyList::Format::Xml);
    ASSERT_TRUE(xml);
    plist_t raw = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(xml->data()), static_cast<uint32_t>(xml->size()),
                   &raw);
    Plist parsed(raw);
    ASSERT_TRUE(parsed);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(parsed.get(), &bin, &length);
    ASSERT_TRUE(bin);
    Data binBytes(bin, bin + length);
    plist_to_bin_free(bin);
    EXPECT_EQ(PropertyList::parse(binBytes), sample(false));
}

TEST(BinaryFormat, NamesThatAreNotUtf8SurviveUnchanged) {
    Value names = Array{Value(std::string("Caf\xe9")), Value(std::string("\xff\xfe")),
                        Value(std::string("ok"))};
    auto bytes = PropertyList::serialize(names, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PropertyList::parse(*bytes), names);
}
