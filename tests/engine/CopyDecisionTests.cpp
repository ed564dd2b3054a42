/*
 * Checks CopyDecision::decide against a table of source and destination pairs. Each pair starts
 * from one baseline regular file and is changed in one way, and a FakeFileSystem answers the
 * file-system questions through the Probe it hands out. The expected decisions are 0 to leave the
 * destination alone, 1 for a full copy and 2 to update attributes only. A second test counts
 * content reads to show when the content comparison runs at all. A third test runs contentsDiffer
 * and isAliasFile on real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "EngineTestSupport.h"
#include "engine/CopyDecision.h"
#include "platform/ExtendedAttributes.h"
#include "platform/OpenFolder.h"
#include "services/ZRUtils.h"

using engine::CopyDecision;
using services::ItemAttributes;
using services::ItemInfos;
using services::ItemType;

namespace {

// Source and destination differ only in the volume part of the path, so a case changes attributes
// or probe answers, not names.
constexpr const char* kSrc = "/Volumes/A/dir/file";
constexpr const char* kDst = "/Volumes/B/dir/file";

ItemAttributes regularFile() {
    ItemAttributes a;
    a.type = ItemType::Regular;
    a.size = 1234;
    // The nanoseconds are nonzero so the granularity cases can zero them at the destination,
    // giving 1'700'000'000.123456789 against 1'700'000'000.0.
    a.modificationDate = {1'700'000'000, 123'456'789};
    a.creationDate = platform::FileTimestamp{1'600'000'000, 0};
    a.ownerAccountID = 501;
    a.groupOwnerAccountID = 20;
    a.posixPermissions = 0644;
    // One name per file is the baseline; raising the destination's count to 2 is what makes the
    // hard-link case copy.
    a.referenceCount = 1;
    a.fileFlags = 0;
    return a;
}

ItemInfos fileAt(const char* path) {
    ItemInfos infos;
    infos.path = path;
    infos.attributes = regularFile();
    return infos;
}

// Answers of the file system, per path, for the rules that ask it.
struct FakeFileSystem {
    std::set<std::string> aliases;
    std::set<std::string> withAcl;
    bool attributesDiffer = false;
    bool contentsDiffer = false;
    bool linkTargetsDiffer = false;
    int contentReads = 0;

    // Each lambda captures this, so the FakeFileSystem must outlive every use of the returned
    // Probe; both live within one loop iteration. The callables answer, in order, whether the item
    // is an alias, whether it has an access list, whether attributes differ, whether contents
    // differ and whether link targets differ.
    CopyDecision::Probe probe() {
        return {[this](const ItemInfos& i) { return aliases.count(i.path) > 0; },
                [this](const ItemInfos& i) { return withAcl.count(i.path) > 0; },
                [this](const ItemInfos&, const ItemInfos&) { return attributesDiffer; },
                [this](const ItemInfos&, const ItemInfos&) {
                    // Counted so a test can show when decide skipped the content comparison.
                    ++contentReads;
                    return contentsDiffer;
                },
                [this](const ItemInfos&, const ItemInfos&) { return linkTargetsDiffer; }};
    }
};

// One row: a label for failure output, a change applied to a fresh baseline pair, fake file system
// and default options, and the decision expected.
struct Case {
    const char* what;
    std::function<void(ItemInfos& src, ItemInfos& dst, FakeFileSystem& fs,
                       CopyDecision::Options& options)>
        setUp;
    int expected;
};

}  // namespace

TEST(CopyDecision, RulesInTheirOrder) {
    const Case cases[] = {
        {"identical files", [](auto&, auto&, auto&, auto&) {}, 0},
        {"identical files, contents differ, comparison off",
         [](auto&, auto&, auto& fs, auto&) { fs.contentsDiffer = true; }, 0},
        {"excluded name, destination missing",
         [](auto& s, auto& d, auto&, auto&) {
             // The excluded name wins, even though a missing destination would otherwise force a
             // copy.
             s.path = "/Volumes/A/.fseventsd/fseventsd-uuid";
             d.attributes.reset();
         },
         0},
        {"excluded Spotlight folder",
         [](auto& s, auto&, auto& fs, auto&) {
             // Also marked as an alias, so exclusion is checked before the alias rule, which would
             // answer 1.
             s.path = "/Volumes/A/.Spotlight-V100";
             fs.aliases.insert(s.path);
         },
         0},
        {"alias source is always copied",
         [](auto& s, auto&, auto& fs, auto&) { fs.aliases.insert(s.path); }, 1},
        {"destination missing", [](auto&, auto& d, auto&, auto&) { d.attributes.reset(); }, 1},
        {"source unreadable", [](auto& s, auto&, auto&, auto&) { s.attributes.reset(); }, 1},
        {"folder where the source has a file",
         [](auto&, auto& d, auto&, auto&) { d.attributes->type = ItemType::Directory; }, 1},
        {"identical symbolic links are left alone",
         [](auto& s, auto& d, auto&, auto&) {
             s.attributes->type = d.attributes->type = ItemType::SymbolicLink;
         },
         0},
        {"symbolic links with other targets",
         [](auto& s, auto& d, auto& fs, auto&) {
             s.attributes->type = d.attributes->type = ItemType::SymbolicLink;
             fs.linkTargetsDiffer = true;
         },
         1},
        {"symbolic links with other owners",
         [](auto& s, auto& d, auto&, auto&) {
             s.attributes->type = d.attributes->type = ItemType::SymbolicLink;
             // For links an owner difference is a full copy (1), not the attribute update (2) that
             // a regular file gets.
             d.attributes->ownerAccountID = 0;
         },
         1},
        {"a destination name sharing its data with a name the source doesn't link",
         [](auto&, auto& d, auto&, auto&) { d.attributes->referenceCount = 2; }, 1},
        {"whole seconds at the destination, granularity known",
         [](auto&, auto& d, auto&, auto& o) {
             // With one-second granularity, the source's 1'700'000'000.123456789 and the
             // destination's 1'700'000'000.0 count as equal, so nothing is done.
             d.attributes->modificationDate.nanoseconds = 0;
             o.dateGranularity = 1'000'000'000;
         },
         0},
        {"whole seconds, one second apart",
         [](auto&, auto& d, auto&, auto& o) {
             // Now the destination reads 1'699'999'999.0, a whole second behind even after
             // truncation, so the file is copied.
             d.attributes->modificationDate.nanoseconds = 0;
             d.attributes->modificationDate.seconds -= 1;
             o.dateGranularity = 1'000'000'000;
         },
         1},
        {"size differs", [](auto&, auto& d, auto&, auto&) { d.attributes->size += 1; }, 1},
        {"modification date one second apart",
         [](auto&, auto& d, auto&, auto&) { d.attributes->modificationDate.seconds += 1; }, 1},
        {"modification date one nanosecond apart",
         [](auto&, auto& d, auto&, auto&) { d.attributes->modificationDate.nanoseconds += 1; }, 1},
        {"creation date differs (not kept here)",
         [](auto&, auto& d, auto&, auto&) { d.attributes->creationDate.reset(); }, 0},
        {"only the lock differs",
         [](auto& s, auto&, auto&, auto&) { s.attributes->fileFlags = 0x2; }, 1},
        {"only the permissions differ",
         [](auto&, auto& d, auto&, auto&) { d.attributes->posixPermissions = 0600; }, 2},
        {"only the owner differs",
         [](auto&, auto& d, auto&, auto&) { d.attributes->ownerAccountID = 0; }, 2},
        {"only the group differs",
         [](auto&, auto& d, auto&, auto&) { d.attributes->groupOwnerAccountID = 0; }, 2},
        {"source has an access list, destination none",
         [](auto& s, auto&, auto& fs, auto&) { fs.withAcl.insert(s.path); }, 2},
        {"destination has an access list, source none",
         [](auto&, auto& d, auto& fs, auto&) { fs.withAcl.insert(d.path); }, 2},
        {"both have the same access lists",
         [](auto& s, auto& d, auto& fs, auto&) {
             fs.withAcl.insert(s.path);
             fs.withAcl.insert(d.path);
         },
         0},
        {"extended attributes or their values or the access-list entries differ",
         [](auto&, auto&, auto& fs, auto&) { fs.attributesDiffer = true; }, 2},
        {"only the no-dump flag differs",
         [](auto&, auto& d, auto&, auto&) { d.attributes->fileFlags = 0x1; }, 2},
        {"only the append-only flag differs",
         [](auto& s, auto&, auto&, auto&) { s.attributes->fileFlags = 0x4; }, 2},
        {"flags above the low four bits are ignored",
         [](auto& s, auto&, auto&, auto&) { s.attributes->fileFlags = 0x10; }, 0},
        {"a full copy wins over an attribute update",
         [](auto&, auto& d, auto&, auto&) {
             // Permissions alone would give 2 and size alone 1; together the answer is 1.
             d.attributes->posixPermissions = 0600;
             d.attributes->size = 1;
         },
         1},
    };
    // Every case starts from fresh objects, so no row's change leaks into the next.
    for (const Case& c : cases) {
        ItemInfos src = fileAt(kSrc);
        ItemInfos dst = fileAt(kDst);
        FakeFileSystem fs;
        CopyDecision::Options options;
        c.setUp(src, dst, fs, options);
        EXPECT_EQ(CopyDecision::decide(src, dst, options, fs.probe()).decision, c.expected)
            << c.what;
    }
}

TEST(CopyDecision, ContentComparisonOnlyWhenAskedAndOnlyForSmallFiles) {
    // Each row gives the size, the content probe's answer, the expected Result and the number of
    // content reads. 29'999'999 bytes is read and 30'000'000 is not. An empty file is still read.
    // Equal contents leave both members at 0 and false.
    struct SizeCase {
        std::uint64_t size;
        bool differ;
        CopyDecision::Result expected;
        int reads;
    } cases[] = {
        {29'999'999, true, {1, true}, 1},
        {30'000'000, true, {0, false}, 0},
        {0, true, {1, true}, 1},
        {1000, false, {0, false}, 1},
    };
    for (const auto& c : cases) {
        ItemInfos src = fileAt(kSrc);
        ItemInfos dst = fileAt(kDst);
        // Equal sizes keep the size rule from deciding, so the content rule is reached.
        src.attributes->size = dst.attributes->size = c.size;
        FakeFileSystem fs;
        fs.contentsDiffer = c.differ;
        // The {true} options turn content comparison on.
        EXPECT_EQ(CopyDecision::decide(src, dst, {true}, fs.probe()), c.expected) << c.size;
        EXPECT_EQ(fs.contentReads, c.reads) << c.size;
    }
    // Sizes that differ decide before anything is read.
    ItemInfos src = fileAt(kSrc);
    ItemInfos dst = fileAt(kDst);
    // A one-byte destination against the 1234-byte source decides 1 without calling the content
    // probe.
    dst.attributes->size = 1;
    FakeFileSystem fs;
    EXPECT_EQ(CopyDecision::decide(src, dst, {true}, fs.probe()).decision, 1);
    EXPECT_EQ(fs.contentReads, 0);
}

TEST(CopyDecision, ContentsAndAliasesOnRealFiles) {
    enginetest::TemporaryHome folder;
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::binary) << text;
        return (folder.path() / name).string();
    };
    // 3 << 20 is 3'145'728 bytes of 'x'.
    std::string big(3 << 20, 'x');
    std::string a = write("a", big);
    std::string b = write("b", big);
    // The file c differs from a and b only in its last byte, at index 3'145'727.
    big[(3 << 20) - 1] = 'y';
    std::string c = write("c", big);
    // The file d holds only the first 100 bytes, so it matches a's start but not its length.
    write("d", big.substr(0, 100));
    auto held = platform::OpenFolder::open(folder.path().string());
    ASSERT_TRUE(held);
    auto infos = [&](const char* name) {
        // Item infos are read relative to the held folder's descriptor.
        return services::ZRUtils::itemInfosInFolder(held->fd(), held->path(), name);
    };
    EXPECT_FALSE(CopyDecision::contentsDiffer(infos("a"), infos("b")));
    EXPECT_TRUE(CopyDecision::contentsDiffer(infos("a"), infos("c")));  // in the last chunk
    EXPECT_TRUE(CopyDecision::contentsDiffer(infos("a"), infos("d")));
    // A name that doesn't exist counts as differing, not as equal.
    EXPECT_TRUE(CopyDecision::contentsDiffer(infos("a"), infos("missing")));

    EXPECT_FALSE(CopyDecision::isAliasFile(a));
    // The FinderInfo value is 32 bytes, all zero except the flag byte set below.
    unsigned char finderInfo[32] = {};
    finderInfo[8] = 0x80;  // the alias bit of the big-endian flag word
    if (platform::ExtendedAttributes::set(b, services::ZRUtils::kFinderInfoName, finderInfo,
                                          sizeof finderInfo) != 0) {
        // The test is skipped rather than failed where the file system keeps no extended
        // attributes.
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }
    EXPECT_TRUE(CopyDecision::isAliasFile(b));
    finderInfo[8] = 0x40;  // invisible, not an alias
    platform::ExtendedAttributes::set(c, services::ZRUtils::kFinderInfoName, finderInfo,
                                      sizeof finderInfo);
    EXPECT_FALSE(CopyDecision::isAliasFile(c));
}
