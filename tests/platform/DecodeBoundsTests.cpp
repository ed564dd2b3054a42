// Small hostile files must not make the readers expand them: a property list or keyed archive
// that refers to one object from many places is decoded sharing that object, and one whose
// value would fan out far beyond the file's size is refused whole, with little memory.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DecodeBudget.h"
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

// The highest resident memory this process has had so far.
std::uint64_t peakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Lays out a binary property list by hand, with four-byte references, so that one object can
// be referred to from as many places as a test wants (our writer shares only strings).
class RawPropertyList {
  public:
    std::uint32_t string(const std::string& text) {
        Data out;
        header(out, 0x5, text.size());
        out.insert(out.end(), text.begin(), text.end());
        return add(std::move(out));
    }
    std::uint32_t array(const std::vector<std::uint32_t>& refs) {
        Data out;
        header(out, 0xA, refs.size());
        for (std::uint32_t r : refs) {
            put(out, r, 4);
        }
        return add(std::move(out));
    }
    // A placeholder to fill in later, for objects that refer to ones added after them.
    std::uint32_t reserve() { return add({}); }
    void setArray(std::uint32_t index, const std::vector<std::uint32_t>& refs) {
        std::uint32_t made = array(refs);
        _objects[index] = std::move(_objects[made]);
        _objects.pop_back();
    }

    Data bytes(std::uint32_t top) const {
        Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        for (const Data& object : _objects) {
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        std::uint64_t table = out.size();
        for (std::uint64_t offset : offsets) {
            put(out, offset, 8);
        }
        out.insert(out.end(), 6, 0);
        out.push_back(8);  // offset size
        out.push_back(4);  // reference size
        put(out, _objects.size(), 8);
        put(out, top, 8);
        put(out, table, 8);
        return out;
    }

  private:
    std::uint32_t add(Data encoded) {
        _objects.push_back(std::move(encoded));
        return static_cast<std::uint32_t>(_objects.size() - 1);
    }
    static void put(Data& out, std::uint64_t value, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    static void header(Data& out, std::uint8_t high, std::uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>((high << 4) | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>((high << 4) | 0x0F));
        out.push_back(0x13);  // an eight-byte integer follows
        put(out, count, 8);
    }

    std::vector<Data> _objects;
};

Dictionary arrayObject(Uid cls, std::vector<Uid> items) {
    Array refs;
    for (Uid item : items) {
        refs.emplace_back(item);
    }
    return Dictionary{{"NS.objects", std::move(refs)}, {"$class", cls}};
}

}  // namespace

TEST(DecodeBounds, ALargeStringSharedThousandsOfTimesIsRefusedWithLittleMemory) {
    const std::string large(1 << 20, 'x');

    // A plain list: 750,000 references to one 1 MiB string, 750 GB once copied out.
    RawPropertyList raw;
    std::uint32_t text = raw.string(large);
    Data plainList = raw.bytes(raw.array(std::vector<std::uint32_t>(750'000, text)));

    // The same in a keyed archive, where the references are archive references.
    HandArchive a;
    Uid shared = a.add(large);
    Uid cls = a.addClass({"NSArray", "NSObject"});
    Uid list = a.add(arrayObject(cls, std::vector<Uid>(300'000, shared)));
    Data archive = a.bytes(list);
    ASSERT_LT(plainList.size(), 5u << 20);
    ASSERT_LT(archive.size(), 5u << 20);

    std::uint64_t before = peakMemoryBytes();
    EXPECT_FALSE(PropertyList::parse(plainList));
    EXPECT_FALSE(KeyedUnarchiver::unarchive(archive));
    EXPECT_LT(peakMemoryBytes() - before, std::uint64_t{128} << 20);
}

TEST(DecodeBounds, SharingWithinTheBudgetIsKeptNotCopied) {
    const std::string page(4096, 'p');
    RawPropertyList raw;
    std::uint32_t text = raw.string(page);
    auto plain = PropertyList::parse(raw.bytes(raw.array(std::vector<std::uint32_t>(1000, text))));
    ASSERT_TRUE(plain);
    const Array& items = *plain->asArray();
    ASSERT_EQ(items.size(), 1000u);
    EXPECT_EQ(*items.front().asString(), page);
    EXPECT_EQ(items.front().asString(), items.back().asString());

    // Two objects of one class, each holding the same list of one shared string.
    HandArchive a;
    Uid shared = a.add(page);
    Uid arrayClass = a.addClass({"NSArray", "NSObject"});
    Uid list = a.add(arrayObject(arrayClass, std::vector<Uid>(1000, shared)));
    Uid custom = a.addClass({"Custom", "NSObject"});
    Uid first = a.add(Dictionary{{"items", list}, {"$class", custom}});
    Uid second = a.add(Dictionary{{"items", list}, {"$class", custom}});
    auto value =
        KeyedUnarchiver::unarchive(a.bytes(a.add(arrayObject(arrayClass, {first, second}))));
    ASSERT_TRUE(value);
    const ArchivedObject& one = *(*value->asArray())[0].asObject();
    const ArchivedObject& two = *(*value->asArray())[1].asObject();
    const Array* listed = one.decodeObject("items").asArray();
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed, two.decodeObject("items").asArray());
    EXPECT_EQ(listed->front().asString(), listed->back().asString());
    EXPECT_EQ(&one.classChain(), &two.classChain());
}

TEST(DecodeBounds, FanOutThroughSharedContainersIsRefused) {
    // Each level refers to the one below twice: 2^60 leaves from a few hundred bytes.
    RawPropertyList raw;
    std::uint32_t level = raw.string("leaf");
    for (int i = 0; i < 60; ++i) {
        level = raw.array({level, level});
    }
    EXPECT_FALSE(PropertyList::parse(raw.bytes(level)));

    HandArchive a;
    Uid cls = a.addClass({"NSArray", "NSObject"});
    Uid archived = a.add("leaf");
    for (int i = 0; i < 60; ++i) {
        archived = a.add(arrayObject(cls, {archived, archived}));
    }
    EXPECT_FALSE(KeyedUnarchiver::unarchive(a.bytes(archived)));

    // A class description with a long chain, shared by many objects: each object carries the
    // chain, and the objects' callers walk it.
    HandArchive chained;
    Uid arrayClass = chained.addClass({"NSArray", "NSObject"});
    std::vector<std::string> names(20'000, std::string(200, 'c'));
    names.front() = "Custom";
    Uid custom = chained.addClass(names);
    Uid object = chained.add(Dictionary{{"$class", custom}});
    std::vector<Uid> objects;
    for (int i = 0; i < 2000; ++i) {
        objects.push_back(chained.add(Dictionary{{"$class", custom}}));
    }
    EXPECT_FALSE(
        KeyedUnarchiver::unarchive(chained.bytes(chained.add(arrayObject(arrayClass, objects)))));
    EXPECT_TRUE(KeyedUnarchiver::unarchive(chained.bytes(object)));
}

TEST(DecodeBounds, NestingThroughSharedObjectsCountsWhereTheyAreUsed) {
    // chain[k] holds chain[k - 1], down to a string: k levels of nesting. The root lists
    // chain[200] first, so that later chains reach it already decoded, at depth 1 + (k - 200).
    RawPropertyList raw;
    std::vector<std::uint32_t> chain{raw.string("leaf")};
    for (int k = 1; k <= 400; ++k) {
        chain.push_back(raw.array({chain.back()}));
    }
    EXPECT_TRUE(PropertyList::parse(raw.bytes(raw.array({chain[200], chain[250]}))));
    EXPECT_FALSE(PropertyList::parse(raw.bytes(raw.array({chain[200], chain[400]}))));

    HandArchive a;
    Uid cls = a.addClass({"NSArray", "NSObject"});
    std::vector<Uid> archived{a.add("leaf")};
    for (int k = 1; k <= 400; ++k) {
        archived.push_back(a.add(arrayObject(cls, {archived.back()})));
    }
    EXPECT_TRUE(KeyedUnarchiver::unarchive(
        a.bytes(a.add(arrayObject(cls, {archived[200], archived[250]})))));
    EXPECT_FALSE(KeyedUnarchiver::unarchive(
        a.bytes(a.add(arrayObject(cls, {archived[200], archived[400]})))));
}

TEST(DecodeBounds, XmlNestedBeyondTheLimitIsRefusedBeforeLibplistParsesIt) {
    // libplist frees a document recursively: half a million levels overflow its stack.
    const int levels = 500'000;
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < levels; ++i) {
        deep += "</array>";
    }
    deep += "</plist>";
    EXPECT_FALSE(PropertyList::parse(Data(deep.begin(), deep.end())));

    // Elements that open nothing: empty containers, and tags inside comments and CDATA.
    std::string quiet = "<?xml version=\"1.0\"?><plist version=\"1.0\"><!-- ";
    for (int i = 0; i < 400; ++i) {
        quiet += "<array>";
    }
    quiet += " --><array>";
    for (int i = 0; i < 400; ++i) {
        quiet += "<array/><dict/>";
    }
    quiet += "<string><![CDATA[<array><dict>]]></string></array></plist>";
    auto parsed = PropertyList::parse(Data(quiet.begin(), quiet.end()));
    ASSERT_TRUE(parsed) << "a file the count mistook for deep";
}

TEST(DecodeBounds, LargeOrdinaryArchivesAreWellWithinTheBudget) {
    // Twenty thousand objects that share their class and one long path, as a long filter
    // list would.
    Array filters;
    Value path(std::string("/Users/someone/Library/Application Support/Ostrel/Shared/Item"));
    for (int i = 0; i < 20'000; ++i) {
        ArchivedObject filter({"OSLFilter", "NSObject"});
        filter.encodeObject("path", path);
        filter.encodeObject("name", "item " + std::to_string(i));
        filter.encodeInt64("type", i % 5);
        filter.encodeBool("visible", true);
        filters.emplace_back(std::move(filter));
    }
    Value root(std::move(filters));
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        auto bytes = KeyedArchiver::archivedData(root, format);
        ASSERT_TRUE(bytes);
        auto back = KeyedUnarchiver::unarchive(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, root);
    }
}
