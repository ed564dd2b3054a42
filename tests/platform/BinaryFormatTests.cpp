// Our binary property-list reader and writer checked against an independent implementation of
// the format, libplist's, in both directions.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>
#include <optional>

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

// Has libplist read a property list in either format and write it in the other one.
std::optional<Data> throughLibplist(const Data& bytes, PropertyList::Format to) {
    plist_t raw = nullptr;
    const char* text = reinterpret_cast<const char*>(bytes.data());
    auto size = static_cast<uint32_t>(bytes.size());
    if (to == PropertyList::Format::Xml) {
        plist_from_bin(text, size, &raw);
    } else {
        plist_from_xml(text, size, &raw);
    }
    Plist parsed(raw);
    if (!parsed) {
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (to == PropertyList::Format::Xml) {
        plist_to_xml(parsed.get(), &out, &length);
    } else {
        plist_to_bin(parsed.get(), &out, &length);
    }
    if (out == nullptr) {
        return std::nullopt;
    }
    Data written(out, out + length);
    if (to == PropertyList::Format::Xml) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return written;
}

}  // namespace

TEST(BinaryFormat, LibplistReadsWhatWeWrite) {
    auto ours = PropertyList::serialize(sample(), PropertyList::Format::Binary);
    ASSERT_TRUE(ours);
    // Back through the XML reader, which is libplist's: the same values.
    auto xml = throughLibplist(*ours, PropertyList::Format::Xml);
    ASSERT_TRUE(xml);
    EXPECT_EQ(PropertyList::parse(*xml), sample());
}

TEST(BinaryFormat, WeReadWhatLibplistWrites) {
    // Without references: libplist reads the XML form of a reference as a dictionary.
    auto xml = PropertyList::serialize(sample(false), PropertyList::Format::Xml);
    ASSERT_TRUE(xml);
    auto binary = throughLibplist(*xml, PropertyList::Format::Binary);
    ASSERT_TRUE(binary);
    EXPECT_EQ(PropertyList::parse(*binary), sample(false));
}

TEST(BinaryFormat, NamesThatAreNotUtf8SurviveUnchanged) {
    Value names = Array{Value(std::string("Caf\xe9")), Value(std::string("\xff\xfe")),
                        Value(std::string("ok"))};
    auto bytes = PropertyList::serialize(names, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PropertyList::parse(*bytes), names);
}
