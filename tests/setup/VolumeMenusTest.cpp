/*
 * Checks how VolumeMenus turns VolumeDescription values into source and destination entries for
 * the clone, mini-system and comparison pages. Each entry gets ordered suffix keys, a caution
 * flag, an enabled flag and a tag. Local volumes take their index as their tag in both menus,
 * while network volumes are appended to the destination menu only, starting at tag 1000. The
 * volume helper builds a baseline that earns no remark beyond the boot mark, and each case
 * switches off single flags to see which remark or disabling follows.
 */
#include <gtest/gtest.h>

#include "setup/core/VolumeMenus.h"

using setup::VolumeDescription;
using setup::VolumeMenuEntry;
using setup::VolumeMenus;

namespace {

// A sound volume: bootable, HFS, valid name, nothing special.
VolumeDescription volume(const std::string& path) {
    // The name is the text after the last slash, with "/" called Startup; isBootCamp follows only
    // from the exact name BOOTCAMP.
    VolumeDescription v;
    v.path = path;
    v.isBoot = path == "/";
    v.name = v.isBoot ? "Startup" : path.substr(path.rfind('/') + 1);
    v.isBootCamp = v.name == "BOOTCAMP";
    v.bootable = v.hfs = v.validName = true;
    // 500 GB sits far above the mini-system's ten-gigabyte floor, so size never disables a
    // baseline volume.
    v.totalBytes = 500'000'000'000ull;
    return v;
}

using Keys = std::vector<std::string>;

TEST(VolumeMenus, CloneLabelsFollowTheirOrderAndBootComesLast) {
    VolumeDescription boot = volume("/");
    VolumeDescription plain = volume("/Volumes/Data");
    VolumeDescription odd = volume("/Volumes/Odd");
    odd.bootable = odd.hfs = odd.validName = false;
    odd.timeMachine = true;
    VolumeDescription camp = volume("/Volumes/BOOTCAMP");
    camp.hfs = false;
    VolumeDescription server = volume("/Volumes/Share");
    server.server = true;
    server.bootable = server.hfs = false;

    auto menus = VolumeMenus::forCloneSettings({boot, plain, odd, camp, server}, {});
    const auto& src = menus.source();
    const auto& dst = menus.destination();
    ASSERT_EQ(src.size(), 5u);
    ASSERT_EQ(dst.size(), 5u);
    EXPECT_EQ(src[0].name, "Startup");
    EXPECT_EQ(src[0].suffixKeys, Keys{VolumeMenus::kBootSuffix});
    EXPECT_TRUE(src[1].suffixKeys.empty());
    EXPECT_FALSE(src[1].caution);
    // With every flag turned, the keys come in a fixed order: not bootable shows as
    // kNotGuidSuffix, then the timeMachine mark, not HFS, and invalid name.
    EXPECT_EQ(src[2].suffixKeys,
              (Keys{VolumeMenus::kNotGuidSuffix, VolumeMenus::kTimeMachineSuffix,
                    VolumeMenus::kNotHfsSuffix, VolumeMenus::kInvalidNameSuffix}));
    EXPECT_TRUE(src[2].caution);
    // Boot Camp carries its own remark only, whatever else it is.
    EXPECT_EQ(src[3].suffixKeys, Keys{VolumeMenus::kBootCampSuffix});
    EXPECT_TRUE(src[3].caution);
    // A server volume is not blamed for its disk.
    EXPECT_EQ(src[4].suffixKeys, (Keys{VolumeMenus::kNetworkSuffix, VolumeMenus::kNotHfsSuffix}));

    // Disabled: "/" as destination, Time Machine in both, Boot Camp as source only.
    EXPECT_TRUE(src[0].enabled);
    // The boot volume may be a clone source but never its destination.
    EXPECT_FALSE(dst[0].enabled);
    EXPECT_FALSE(src[2].enabled);
    EXPECT_FALSE(dst[2].enabled);
    EXPECT_FALSE(src[3].enabled);
    EXPECT_TRUE(dst[3].enabled);
    for (int i = 0; i < 5; ++i) {
        // Local entries are tagged by their position in the input list.
        EXPECT_EQ(src[static_cast<std::size_t>(i)].tag, i);
    }
}

TEST(VolumeMenus, NetworkVolumesFollowInTheDestinationMenuOnly) {
    VolumeDescription share = volume("/media/ann/Share");
    share.server = true;
    share.hfs = share.bootable = false;
    auto menus = VolumeMenus::forCloneSettings({volume("/")}, {share});
    EXPECT_EQ(menus.source().size(), 1u);
    ASSERT_EQ(menus.destination().size(), 2u);
    const VolumeMenuEntry& net = menus.destination()[1];
    // Network entries start at tag 1000, clear of the local indices.
    EXPECT_EQ(net.tag, 1000);
    EXPECT_TRUE(net.network);
    EXPECT_TRUE(net.enabled);
    EXPECT_EQ(net.name, "Share");
    EXPECT_EQ(net.suffixKeys, Keys{VolumeMenus::kNetworkSuffix});
    EXPECT_EQ(menus.destinationTagOfPath("/media/ann/Share", true), 1000);
    // The second argument decides whether network entries are searched; when it is false, the
    // share's path is not found.
    EXPECT_FALSE(menus.destinationTagOfPath("/media/ann/Share", false));
    // Network volumes never enter the source menu.
    EXPECT_FALSE(menus.sourceTagOfPath("/media/ann/Share"));
}

TEST(VolumeMenus, MiniSystemNeedsASystemSourceAndTenGigabytesOfDestination) {
    VolumeDescription boot = volume("/");
    boot.containsSystem = true;
    VolumeDescription small = volume("/Volumes/Small");
    small.totalBytes = 9'900'000'000ull;
    VolumeDescription exact = volume("/Volumes/Exact");
    exact.totalBytes = 10'000'000'000ull;
    exact.containsSystem = true;
    VolumeDescription unknown = volume("/Volumes/Unknown");
    unknown.totalBytes = 0;
    unknown.hfs = false;

    auto menus = VolumeMenus::forMiniSystem({boot, small, exact, unknown});
    const auto& src = menus.source();
    const auto& dst = menus.destination();
    // Sources need containsSystem, so Small is refused. Destinations need at least 10,000,000,000
    // bytes: Small at 9,900,000,000 is refused and Exact is accepted right at the bound. Unknown,
    // with zero size and not HFS, is refused, and so is "/".
    EXPECT_TRUE(src[0].enabled);
    EXPECT_FALSE(src[1].enabled);
    EXPECT_TRUE(src[2].enabled);
    EXPECT_FALSE(dst[0].enabled);
    EXPECT_FALSE(dst[1].enabled);
    EXPECT_TRUE(dst[2].enabled);
    EXPECT_FALSE(dst[3].enabled);
    // The boot mark comes first on this page.
    EXPECT_EQ(src[0].suffixKeys, Keys{VolumeMenus::kBootSuffix});
    // Not HFS is Unknown's only remark; its zero size adds none.
    EXPECT_EQ(src[3].suffixKeys, Keys{VolumeMenus::kNotHfsSuffix});
}

TEST(VolumeMenus, ComparisonDisablesNothingAndHasNoBootMark) {
    VolumeDescription boot = volume("/");
    boot.bootable = false;
    VolumeDescription machine = volume("/Volumes/TM");
    machine.timeMachine = true;
    // On this page nothing is disabled, so the timeMachine volume is a valid choice on both sides.
    // "/" shows only its not-bootable remark and gets no boot mark.
    auto menus = VolumeMenus::forComparison({boot, machine});
    for (const auto* list : {&menus.source(), &menus.destination()}) {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_TRUE((*list)[0].enabled);
        EXPECT_TRUE((*list)[1].enabled);
        EXPECT_EQ((*list)[0].suffixKeys, Keys{VolumeMenus::kNotGuidSuffix});
        EXPECT_TRUE((*list)[1].suffixKeys.empty());
    }
}

}  // namespace
