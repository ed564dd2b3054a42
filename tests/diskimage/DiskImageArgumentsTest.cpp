/*
 * Checks the disk-image tool's separate pieces without running the tool: the argument parser, the
 * Info.plist description of a bundle, the volume label cut, the metadata space estimate and the
 * group mapping. Every parse goes through the local helper, which hands the parser a string to
 * write its reason into; the refusal tests then read that reason. The DiskImageInfo tests build
 * descriptions through toPropertyList and the XML serializer. Damaged input is made by changing
 * one key of a known good dictionary at a time.
 */
#include <gtest/gtest.h>

#include <grp.h>

#include "platform/PropertyList.h"
#include "tools/diskimage/DiskImageArguments.h"
#include "tools/diskimage/DiskImageBundle.h"
#include "tools/diskimage/DiskImageInfo.h"

namespace diskimage {
namespace {

// Lets callers leave out `why`: the parser always gets a real string for its reason, a local one
// that is thrown away when the caller passed null.
std::optional<DiskImageArguments> parse(std::vector<std::string> arguments,
                                        std::string* why = nullptr) {
    std::string ignored;
    return DiskImageArguments::parse(arguments, why ? why : &ignored);
}

// Each list is one whole invocation. Options may follow the path, as -force does for detach, and a
// path may hold spaces.
TEST(DiskImageArguments, TakesTheThreeCallersArgumentListsExactly) {
    auto create = parse({"create", "-quiet", "-ov", "-uid", "0", "-gid", "80", "-type",
                         "SPARSEBUNDLE", "-megabytes", "497952", "-volname", "Backup of Disk",
                         "-fs", "HFS+", "/Volumes/Share/Backup of Disk"});
    ASSERT_TRUE(create);
    EXPECT_EQ(create->verb, DiskImageArguments::Verb::Create);
    EXPECT_TRUE(create->quiet);
    EXPECT_TRUE(create->overwrite);
    EXPECT_EQ(create->owner, 0u);
    EXPECT_EQ(create->group, 80u);
    EXPECT_EQ(create->megabytes, 497952u);
    EXPECT_EQ(create->volumeName, "Backup of Disk");
    EXPECT_EQ(create->path, "/Volumes/Share/Backup of Disk");

    // Only the verb and the path are checked for attach, but -noverify and "-owners on" must be
    // accepted for the parse to succeed at all.
    auto attach = parse({"attach", "-quiet", "-noverify", "-owners", "on", "/x.sparsebundle"});
    ASSERT_TRUE(attach);
    EXPECT_EQ(attach->verb, DiskImageArguments::Verb::Attach);
    EXPECT_EQ(attach->path, "/x.sparsebundle");

    auto detach = parse({"detach", "-quiet", "/Volumes/Backup of Disk", "-force"});
    ASSERT_TRUE(detach);
    EXPECT_EQ(detach->verb, DiskImageArguments::Verb::Detach);
    EXPECT_TRUE(detach->force);
    EXPECT_EQ(detach->path, "/Volumes/Backup of Disk");
}

// base is a complete create without its path; `with` appends to a copy, so every case below starts
// from the same valid list.
TEST(DiskImageArguments, RefusesWhatItCannotHonourWithTheReason) {
    std::string why;
    const std::vector<std::string> base{"create", "-uid",         "0",          "-gid", "80",
                                        "-type",  "SPARSEBUNDLE", "-megabytes", "100",  "-volname",
                                        "V",      "-fs",          "HFS+"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // The control case: base plus one path parses, so each refusal after it comes from its own
    // change alone.
    EXPECT_TRUE(parse(with({"/p"})));
    // With no path left, the parser refuses and names the missing path as its reason.
    EXPECT_FALSE(parse(base, &why));
    EXPECT_EQ(why, "no path given");
    EXPECT_FALSE(parse(with({"/p", "/q"}), &why));
    EXPECT_EQ(why, "more than one path given");
    EXPECT_FALSE(parse(with({"/p", "-force"}), &why));  // an option of another command
    EXPECT_FALSE(parse(with({"/p", "-uid", "1"}), &why));
    EXPECT_EQ(why, "option -uid given twice");

    std::vector<std::string> badSize = with({"/p"});
    // Index 8 holds the -megabytes value. The cases are zero, a negative number, trailing junk, an
    // empty string and a number far past the 64-bit range (about 10^23 against about 1.8×10^19).
    for (std::string size : {"0", "-5", "12x", "", "99999999999999999999999"}) {
        badSize[8] = size;
        EXPECT_FALSE(parse(badSize)) << size;
    }
    std::vector<std::string> otherType = with({"/p"});
    // Index 6 holds the -type value; the reason must name the type that was refused.
    otherType[6] = "UDZO";
    EXPECT_FALSE(parse(otherType, &why));
    EXPECT_NE(why.find("UDZO"), std::string::npos);
    std::vector<std::string> otherFs = with({"/p"});
    // Index 12 holds the -fs value.
    otherFs[12] = "APFS";
    EXPECT_FALSE(parse(otherFs));
    std::vector<std::string> noValue = base;
    noValue.pop_back();  // -fs without its value
    EXPECT_FALSE(parse(noValue, &why));

    // attach accepts -owners only with "on" and refuses a list without -owners at all; an unknown
    // verb and an empty list fail too.
    EXPECT_FALSE(parse({"attach", "-owners", "off", "/x"}));
    EXPECT_FALSE(parse({"attach", "/x"}));  // -owners is part of the form
    EXPECT_FALSE(parse({"mount", "/x"}, &why));
    EXPECT_FALSE(parse({}, &why));
}

TEST(DiskImageInfo, RoundTripsAndRefusesDamagedOrHostileDescriptions) {
    // 1024ull << 20 is 1073741824 bytes, that is 1 GiB.
    DiskImageInfo info{1024ull << 20, "Backup of Disk"};
    auto bytes = platform::PropertyList::serialize(info.toPropertyList(),
                                                   platform::PropertyList::Format::Xml);
    ASSERT_TRUE(bytes);
    std::string why;
    auto back = DiskImageInfo::fromBytes(*bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->sizeBytes, info.sizeBytes);
    EXPECT_EQ(back->volumeName, info.volumeName);

    auto describe = [](platform::Dictionary fields) {
        return *platform::PropertyList::serialize(fields, platform::PropertyList::Format::Xml);
    };
    platform::Dictionary good = *info.toPropertyList().asDictionary();
    struct Damage {
        const char* key;
        platform::Value value;
    };
    // Each key is first given a bad value and then removed entirely, so the loop shows that every
    // listed key is checked and also required.
    for (const Damage& damage : std::vector<Damage>{{"format-version", 2},
                                                    {"format-version", "1"},
                                                    {"size", 0},
                                                    {"size", -4096},
                                                    {"file-system", "hfs"},
                                                    {"volume-name", "../etc"},
                                                    {"volume-name", ".."},
                                                    {"volume-name", ""},
                                                    {"volume-name", std::string(256, 'a')}}) {
        platform::Dictionary fields = good;
        fields.set(damage.key, damage.value);
        EXPECT_FALSE(DiskImageInfo::fromBytes(describe(fields), &why)) << damage.key;
        fields.remove(damage.key);
        EXPECT_FALSE(DiskImageInfo::fromBytes(describe(fields), &why)) << damage.key;
    }
    // Three bytes that are no property list give this fixed reason; an empty dictionary, lacking
    // every key, is refused as well.
    EXPECT_FALSE(DiskImageInfo::fromBytes({'n', 'o', 't'}, &why));
    EXPECT_EQ(why, "Info.plist is not a readable property list");
    EXPECT_FALSE(DiskImageInfo::fromBytes(describe({}), &why));
}

TEST(DiskImageInfo, LabelsAreCutToSixteenBytesOnACharacterBoundary) {
    EXPECT_EQ(DiskImageInfo::labelFor("Backup of Disk"), "Backup of Disk");
    EXPECT_EQ(DiskImageInfo::labelFor("Backup of Macintosh HD"), "Backup of Macint");
    // "é" is two bytes, the 16th and the 17th: it goes whole.
    EXPECT_EQ(DiskImageInfo::labelFor("Backup of Andre\xC3\xA9"), "Backup of Andre");
    // "Backup of Andr" is 14 bytes and "é" brings it to exactly 16, so the cut falls right after
    // the "é" and drops " X".
    EXPECT_EQ(DiskImageInfo::labelFor("Backup of Andr\xC3\xA9 X"), "Backup of Andr\xC3\xA9");
}

TEST(DiskImageBundle, RealSpaceNeededGrowsWithTheJournalAndGroups) {
    // MiB is 1048576. The first sum is 33554432 + 65536 + 16777216 = 50397184 bytes; the second is
    // 1024 + 64 + 16 = 1104 MiB.
    constexpr std::uint64_t MiB = 1 << 20;
    // 1 GiB: a 32 MiB journal, 8 groups of two bitmap blocks, 16 MiB of room.
    EXPECT_EQ(DiskImageBundle::metadataBytesFor(1024 * MiB), 32 * MiB + 8 * 8192 + 16 * MiB);
    // 1 TiB and more: the journal stops at 1 GiB; the bitmaps go on growing.
    EXPECT_EQ(DiskImageBundle::metadataBytesFor(1024 * 1024 * MiB),
              1024 * MiB + 8192 * 8192ull + 16 * MiB);
    // An 8 MiB volume needs less than 32 MiB in all, so its journal is smaller than the 32 MiB of
    // the 1 GiB case.
    EXPECT_LT(DiskImageBundle::metadataBytesFor(8 * MiB), 32 * MiB);
}

TEST(DiskImageBundle, GroupEightyBecomesTheAdministratorsGroup) {
    gid_t expected = 0;
    // The expected group is the first of these names that the group database knows, or 0 when none
    // of them exists.
    for (const char* name : {"sudo", "wheel", "adm"}) {
        if (const group* entry = ::getgrnam(name)) {
            expected = entry->gr_gid;
            break;
        }
    }
    EXPECT_EQ(DiskImageBundle::administratorsGroupFor(80), expected);
    // Any group other than 80 passes through unchanged, 0 included.
    EXPECT_EQ(DiskImageBundle::administratorsGroupFor(20), 20u);
    EXPECT_EQ(DiskImageBundle::administratorsGroupFor(0), 0u);
}

}  // namespace
}  // namespace diskimage
