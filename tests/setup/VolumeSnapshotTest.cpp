/*
 * Builds real volumes and runs the clone and mini-system settings pages over them. The fixture
 * enters a private mount namespace, covers /Volumes with a small tmpfs, and mounts tmpfs, ramfs or
 * loop-mounted ext4 volumes inside it, so the pages see live mounts while the host's folder is
 * left alone. Each page's rebuild reads the mounted volumes into its menus. Those menus are
 * searched by path, because other mounts of the machine appear in them too. A case is skipped when
 * namespaces or mounts are refused, and TearDown detaches everything it mounted.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "services/VEK_StringUtils.h"
#include "setup/core/CloneSettings.h"
#include "setup/core/MiniSystemSettings.h"
#include "setup/core/VolumeMenus.h"
#include "setup/core/VolumeSnapshot.h"
#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"
#include "support/ScratchVolume.h"

namespace fs = std::filesystem;
using setup::VolumeMenuEntry;
using setup::VolumeMenus;
using Keys = std::vector<std::string>;

namespace {

// A private "/Volumes" (a tmpfs over the real folder, in the test's own mount namespace)
// holding real tmpfs and loop-mounted volumes.
class RealVolumes : public ::testing::Test {
  protected:
    // Skipping rather than failing keeps the suite usable on machines where mounts are not
    // permitted.
    void SetUp() override {
        std::string why;
        if (!testsupport::enterPrivateMountNamespace(&why)) {
            GTEST_SKIP() << "real mounts unavailable: " << why;
        }
        std::error_code ignored;
        // A failure here is left for the mount below to report.
        fs::create_directories("/Volumes", ignored);
        if (::mount("ostrel-volumes", "/Volumes", "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a private /Volumes";
        }
        // This is set only after the mount succeeds, so TearDown never detaches a /Volumes it did
        // not cover.
        _volumesMounted = true;
    }

    void TearDown() override {
        // Reverse order detaches volumes before the /Volumes tmpfs that holds them, and MNT_DETACH
        // lets this go ahead even if a mount is still busy.
        for (auto it = _mounted.rbegin(); it != _mounted.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
        if (_volumesMounted) {
            ::umount2("/Volumes", MNT_DETACH);
        }
    }

    std::string tmpfs(const std::string& name, const std::string& options = "size=2m",
                      const char* type = "tmpfs") {
        std::string path = "/Volumes/" + name;
        fs::create_directory(path);
        // EXPECT is used rather than ASSERT, because gtest's fatal assertions only compile in
        // functions that return void.
        EXPECT_EQ(::mount("ostrel-test", path.c_str(), type, 0, options.c_str()), 0) << path;
        _mounted.push_back(path);
        return path;
    }

    // An image formatted by the given mkfs and loop-mounted; empty when that can't be done.
    std::string image(const std::string& name, const std::string& mkfs,
                      const std::vector<std::string>& mkfsOptions) {
        std::string path = "/Volumes/" + name;
        fs::create_directory(path);
        // The image file lives in a scratch folder outside /Volumes; resizing the empty file to
        // 40u << 20, which is 41,943,040 bytes, gives a 40 MiB image.
        std::string file = _images.path() + "/" + name + ".img";
        { std::ofstream out(file); }
        fs::resize_file(file, 40u << 20);
        std::vector<std::string> arguments = mkfsOptions;
        arguments.push_back(file);
        // On any failure the path is not recorded for unmounting, and the caller gets an empty
        // string to test.
        if (!testsupport::runProgram(mkfs, arguments) ||
            !testsupport::runProgram("/bin/mount", {"-o", "loop", file, path})) {
            return std::string();
        }
        _mounted.push_back(path);
        return path;
    }

    static const VolumeMenuEntry* find(const std::vector<VolumeMenuEntry>& menu,
                                       const std::string& path) {
        auto it = std::find_if(menu.begin(), menu.end(),
                               [&](const VolumeMenuEntry& e) { return e.path == path; });
        // Returns nullptr when no entry has that path, which lets the tests ASSERT presence.
        return it == menu.end() ? nullptr : &*it;
    }

    testsupport::ScratchFolder _images;
    std::vector<std::string> _mounted;
    bool _volumesMounted = false;
};

TEST_F(RealVolumes, CloneMenusLabelAndDisableRealVolumes) {
    std::string data = tmpfs("Data");
    std::string machine = tmpfs("Backups");
    // A Backups.backupdb folder at the root is what earns the kTimeMachineSuffix below.
    fs::create_directory(machine + "/Backups.backupdb");
    std::string camp = tmpfs("BOOTCAMP");
    std::string accented = tmpfs(
        "Donn\xC3\xA9"
        "es");
    // A failed ext4 image leaves ext empty, and the checks that use it are skipped near the end.
    std::string ext = image("Ext", "/sbin/mkfs.ext4", {"-q", "-F"});
    // ramfs keeps no access lists or attributes: a file system of the kind the menus warn of.
    std::string plain = tmpfs("Plain", "", "ramfs");

    setup::CloneSettings page;
    // rebuild must run before the menus are read; it takes the volumes mounted at that moment.
    page.rebuild();
    const auto& src = page.choice().menus().source();
    const auto& dst = page.choice().menus().destination();
    ASSERT_FALSE(src.empty());

    EXPECT_EQ(src[0].path, "/");
    EXPECT_EQ(src[0].name, services::VEK_StringUtils::localizedPath("/"));
    ASSERT_FALSE(src[0].suffixKeys.empty());
    // On this page the boot mark is the last key, and other remarks may come before it.
    EXPECT_EQ(src[0].suffixKeys.back(), VolumeMenus::kBootSuffix);
    EXPECT_TRUE(src[0].enabled);
    EXPECT_FALSE(dst[0].enabled);

    // Nothing here sits on a partitioned disk: every volume is "not a GUID disk".
    const VolumeMenuEntry* d = find(src, data);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "Data");
    // tmpfs draws no kNotHfsSuffix, unlike the ramfs volume further on.
    EXPECT_EQ(d->suffixKeys, Keys{VolumeMenus::kNotGuidSuffix});
    EXPECT_TRUE(d->caution);
    EXPECT_TRUE(d->enabled);
    EXPECT_TRUE(find(dst, data)->enabled);

    const VolumeMenuEntry* m = find(src, machine);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->suffixKeys, (Keys{VolumeMenus::kNotGuidSuffix, VolumeMenus::kTimeMachineSuffix}));
    EXPECT_FALSE(m->enabled);
    EXPECT_FALSE(find(dst, machine)->enabled);

    const VolumeMenuEntry* c = find(src, camp);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->suffixKeys, Keys{VolumeMenus::kBootCampSuffix});
    // The BOOTCAMP name alone gives the single remark and disables the volume as a source, but not
    // as a destination.
    EXPECT_FALSE(c->enabled);
    EXPECT_TRUE(find(dst, camp)->enabled);

    const VolumeMenuEntry* a = find(src, accented);
    ASSERT_TRUE(a);
    // The non-ASCII name is flagged as an invalid name.
    EXPECT_EQ(a->suffixKeys, (Keys{VolumeMenus::kNotGuidSuffix, VolumeMenus::kInvalidNameSuffix}));

    const VolumeMenuEntry* p = find(src, plain);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->suffixKeys, (Keys{VolumeMenus::kNotGuidSuffix, VolumeMenus::kNotHfsSuffix}));
    EXPECT_TRUE(p->caution);
    EXPECT_TRUE(find(dst, plain)->enabled);

    if (ext.empty()) {
        // Skipping this late keeps the results of all the checks above.
        GTEST_SKIP() << "loop-mounted images unavailable here";
    }
    EXPECT_EQ(find(src, ext)->suffixKeys, Keys{VolumeMenus::kNotGuidSuffix});

    // A real choice goes on into the action.
    ASSERT_TRUE(page.choice().selectSource(find(src, ext)->tag));
    ASSERT_TRUE(page.choice().selectDestination(find(dst, data)->tag));
    model::OstrelAction action;
    ASSERT_TRUE(page.applyTo(action));
    EXPECT_EQ(action.sourceVolumePath(), ext);
    EXPECT_EQ(action.destinationVolumePath(), data);
}

TEST_F(RealVolumes, MiniSystemMenusWeighSystemsAndSizes) {
    std::string system = tmpfs("Sys");
    // A SystemVersion.plist under System/Library/CoreServices is what makes this volume count as
    // containing a system.
    fs::create_directories(system + "/System/Library/CoreServices");
    std::ofstream(system + "/System/Library/CoreServices/SystemVersion.plist") << "<plist/>";
    // tmpfs takes any size and allocates nothing up front.
    std::string small = tmpfs("Small", "size=9900000000");
    std::string exact = tmpfs("Exact", "size=10000000000");
    std::string machine = tmpfs("Backups");
    fs::create_directory(machine + "/Backups.backupdb");

    setup::MiniSystemSettings page;
    page.rebuild();
    const auto& src = page.choice().menus().source();
    const auto& dst = page.choice().menus().destination();
    // The timeMachine volume is left out of the mini-system source menu altogether.
    EXPECT_FALSE(find(src, machine));
    ASSERT_TRUE(find(src, system) && find(src, small) && find(src, exact));
    EXPECT_TRUE(find(src, system)->enabled);
    // Small has no system, so it is disabled as a source even though it is mounted.
    EXPECT_FALSE(find(src, small)->enabled);
    EXPECT_FALSE(find(dst, small)->enabled);
    EXPECT_TRUE(find(dst, exact)->enabled);
    EXPECT_FALSE(find(dst, "/")->enabled);
    EXPECT_EQ(src[0].suffixKeys.front(), VolumeMenus::kBootSuffix);

    ASSERT_TRUE(page.choice().selectSource(find(src, system)->tag));
    ASSERT_TRUE(page.choice().selectDestination(find(dst, exact)->tag));
    // nextEnabled follows the current destination, so switching to Small turns it off.
    EXPECT_TRUE(page.nextEnabled());
    ASSERT_TRUE(page.choice().selectDestination(find(dst, small)->tag));
    EXPECT_FALSE(page.nextEnabled());
}

}  // namespace
