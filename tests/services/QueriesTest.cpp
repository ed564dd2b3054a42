/*
 * Checks services queries that need only a scratch folder, the environment or a recording task
 * runner. They cover which .lproj folders may be copied for the user's language, leftover folders
 * in a volumes folder, existence checks on broken links, application detection, the finder-info
 * visibility bits, the marker files written on volumes, and facts about the machine. Locale
 * variables are changed through ScopedEnvironment, so later tests see the old values again. Calls
 * that would start a tool run under a ScopedTaskRunner holding a RecordingTaskRunner, and the
 * tests then inspect the requests it kept. The one step that needs a mount runs only when a
 * private mount namespace can be entered.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/PropertyList.h"
#include "platform/Task.h"
#include "services/VEK_FilesUtils.h"
#include "services/ZRAdditions.h"
#include "services/ZRUtils.h"
#include "support/ScratchVolume.h"

namespace {

using services::VEK_FilesUtils;
using services::ZRUtils;
using testsupport::ScratchFolder;

// Creates the file empty, or truncates it if it already exists.
void touch(const std::string& path) {
    std::ofstream(path) << "";
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
  public:
    // Only the first set of a name saves its value, so several sets of LANG in one test still
    // restore the value from before the test. A null value unsets the variable.
    void set(const char* name, const char* value) {
        if (!_saved.count(name)) {
            const char* old = std::getenv(name);
            // A variable that was unset is saved as nullopt, so the destructor unsets it again
            // instead of setting it to an empty string.
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restoring happens when the scope ends, which also covers an ASSERT that returns early from
    // the test.
    ~ScopedEnvironment() {
        for (auto& [name, value] : _saved) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> _saved;
};

TEST(Localisations, FrenchUserKeepsFrenchAndEnglishOnly) {
    ScopedEnvironment environment;
    // The three higher-priority variables are cleared so that LANG alone states the preference;
    // the LANGUAGE step further down shows that LANGUAGE outranks LANG.
    environment.set("LANGUAGE", nullptr);
    environment.set("LC_ALL", nullptr);
    environment.set("LC_MESSAGES", nullptr);
    environment.set("LANG", "fr_FR.UTF-8");
    ScratchFolder folder;
    for (const char* name :
         {"fr.lproj", "French.lproj", "English.lproj", "de.lproj", "pt-PT.lproj", "Base.lproj"}) {
        ::mkdir((folder.path() + "/" + name).c_str(), 0755);
    }
    // "fr_FR.UTF-8" becomes "fr-FR": the encoding is dropped and the underscore turns into a dash.
    EXPECT_EQ(ZRUtils::preferredLanguage(), "fr-FR");
    auto can = [&](const char* name) {
        return ZRUtils::canCopyLprojAtPath(folder.path() + "/" + name);
    };
    // French is accepted both by its code and by its English name, and English and Base are kept
    // whatever the language.
    EXPECT_TRUE(can("fr.lproj"));
    EXPECT_TRUE(can("French.lproj"));
    EXPECT_TRUE(can("English.lproj"));
    EXPECT_TRUE(can("Base.lproj"));
    EXPECT_FALSE(can("de.lproj"));
    EXPECT_FALSE(can("pt-PT.lproj"));

    // A region in the canonical "-" form still keeps the language.
    environment.set("LANGUAGE", "pt-BR:fr");
    // Only the language part of the first entry is compared, so pt-BR accepts pt-PT, while fr,
    // which is listed second, is refused.
    EXPECT_TRUE(can("pt-PT.lproj"));
    EXPECT_FALSE(can("fr.lproj"));

    // "C" states no preference: English only.
    environment.set("LANGUAGE", nullptr);
    environment.set("LANG", "C");
    EXPECT_FALSE(can("fr.lproj"));
    EXPECT_TRUE(can("English.lproj"));
}

TEST(Localisations, UnreadableOrLocalisationFreeParentLetsEverythingThrough) {
    testing::internal::CaptureStderr();
    // A parent that cannot be read lets the folder through, and the path is reported on stderr in
    // exactly this form.
    EXPECT_TRUE(ZRUtils::canCopyLprojAtPath("/nonexistent-ostrel/de.lproj"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "+[ZRUtils canCopyLprojAtPath:]: /nonexistent-ostrel/de.lproj\n");
    ScratchFolder folder;
    // The parent holds no .lproj folder at all, so nothing is filtered and even de.lproj may be
    // copied.
    touch(folder.path() + "/readme");
    EXPECT_TRUE(ZRUtils::canCopyLprojAtPath(folder.path() + "/de.lproj"));
    // English language names and underscore forms both map to the dash identifiers.
    EXPECT_EQ(ZRUtils::canonicalLanguageIdentifier("Japanese"), "ja");
    EXPECT_EQ(ZRUtils::canonicalLanguageIdentifier("zh_TW"), "zh-TW");
}

TEST(GhostFolders, LeftoverFoldersAreFoundButNotMountsLinksOrDrobos) {
    // The volumes folder lives on the same file system as its parent, which stands for the
    // start-up volume here.
    ScratchFolder folder;
    std::string volumes = folder.path() + "/Volumes";
    ::mkdir(volumes.c_str(), 0755);
    // An empty volumes folder yields no result at all rather than an empty list.
    EXPECT_FALSE(ZRUtils::reportBadItemsInVolumesFolder(volumes, folder.path()));

    ::mkdir((volumes + "/Backup").c_str(), 0755);
    ::mkdir((volumes + "/My drobo").c_str(), 0755);
    ::symlink("/", (volumes + "/Macintosh HD").c_str());
    touch(volumes + "/file");
    // Only the plain folder counts as a leftover: the second folder, the symbolic link and the
    // regular file are all skipped.
    auto ghosts = ZRUtils::reportBadItemsInVolumesFolder(volumes, folder.path());
    ASSERT_TRUE(ghosts);
    EXPECT_EQ(*ghosts, std::vector<std::string>{volumes + "/Backup"});

    // The string form returns an empty reason on success, so the mount step runs only inside a
    // private namespace.
    if (testsupport::enterPrivateMountNamespace().empty()) {
        ASSERT_EQ(::mount("ghost-test", (volumes + "/Backup").c_str(), "tmpfs", 0, nullptr), 0);
        // Once Backup is a mount point it is a volume, and nothing is left to report.
        EXPECT_FALSE(ZRUtils::reportBadItemsInVolumesFolder(volumes, folder.path()))
            << "a mounted volume is no ghost";
        ::umount2((volumes + "/Backup").c_str(), MNT_DETACH);
    }
    // With the one-argument form and a missing folder there is no result.
    EXPECT_FALSE(ZRUtils::reportBadItemsInVolumesFolder(folder.path() + "/absent"));
}

TEST(FileQueries, BrokenLinksExistAndAreNoFolders) {
    ScratchFolder folder;
    std::string link = folder.path() + "/broken";
    ::symlink("nowhere", link.c_str());
    // The link itself is checked, not its target, so a broken link still exists, and isDirectory
    // is overwritten from its preset true to false.
    EXPECT_TRUE(VEK_FilesUtils::fileExistsAtPath(link));
    bool isDirectory = true;
    EXPECT_TRUE(VEK_FilesUtils::fileExistsAtPathIsDirectory(link, &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(ZRAdditions::itemExistsAtPath(link));
    EXPECT_FALSE(ZRAdditions::itemExistsAtPath(folder.path() + "/absent"));
    EXPECT_FALSE(VEK_FilesUtils::fileExistsAtPath(folder.path() + "/absent"));
    EXPECT_TRUE(VEK_FilesUtils::fileExistsAtPathIsDirectory(folder.path(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    services::FSRef ref;
    // getFSRef succeeds on the broken link and fails only when nothing at all is at the path.
    EXPECT_TRUE(VEK_FilesUtils::getFSRef(&ref, link));
    EXPECT_FALSE(VEK_FilesUtils::getFSRef(&ref, folder.path() + "/absent"));
}

TEST(FileQueries, ApplicationsByExtensionOrPackageType) {
    ScratchFolder folder;
    ::mkdir((folder.path() + "/Tool.APP").c_str(), 0755);
    // The extension is matched without regard to case, so ".APP" counts.
    EXPECT_TRUE(VEK_FilesUtils::isApplication(folder.path() + "/Tool.APP"));
    std::string bundle = folder.path() + "/Editor";
    ::mkdir(bundle.c_str(), 0755);
    // A folder with no extension and no Info.plist is not an application.
    EXPECT_FALSE(VEK_FilesUtils::isApplication(bundle));
    ::mkdir((bundle + "/Contents").c_str(), 0755);
    // A package type of "APPL" makes the folder an application whatever its name is.
    platform::PropertyList::writeFile(
        bundle + "/Contents/Info.plist",
        platform::Value(platform::Dictionary{{"CFBundlePackageType", "APPL"}}),
        platform::PropertyList::Format::Xml);
    EXPECT_TRUE(VEK_FilesUtils::isApplication(bundle));
    EXPECT_FALSE(VEK_FilesUtils::isApplication(folder.path() + "/absent"));
}

TEST(FileQueries, VisibilityLivesInTheFinderFlags) {
    ScratchFolder folder;
    std::string file = folder.path() + "/file";
    touch(file);
    // A missing item reads as visible, yet setting it fails with -43.
    EXPECT_TRUE(VEK_FilesUtils::isVisible(folder.path() + "/absent"));
    EXPECT_EQ(VEK_FilesUtils::setVisible(folder.path() + "/absent", false), -43);

    EXPECT_EQ(VEK_FilesUtils::setVisible(file, true), 0);
    // Making an item visible that has no finder-info attribute writes nothing, so the attribute is
    // still absent afterwards.
    EXPECT_LT(::lgetxattr(file.c_str(), ZRUtils::kFinderInfoName, nullptr, 0), 0)
        << "an item that is already visible is not written";

    // The first eight bytes and byte 20 are content that the rewrite must keep; byte 8 starts with
    // only 0x01 set.
    unsigned char info[32] = {'T', 'E', 'X', 'T', 'o', 's', 't', 'r', 0x01, 0x00};
    info[20] = 0x42;
    ::lsetxattr(file.c_str(), ZRUtils::kFinderInfoName, info, sizeof info, 0);
    EXPECT_EQ(VEK_FilesUtils::setVisible(file, false), 0);
    EXPECT_FALSE(VEK_FilesUtils::isVisible(file));
    unsigned char after[32] = {};
    ASSERT_EQ(::lgetxattr(file.c_str(), ZRUtils::kFinderInfoName, after, sizeof after), 32);
    // Byte 8 goes from 0x01 to 0x40, so only flag bits change, and the bytes compared next show
    // that the rest is kept.
    EXPECT_EQ(after[8], 0x40) << "invisible set, has-been-initialised cleared";
    EXPECT_EQ(after[9], 0x00);
    EXPECT_EQ(after[0], 'T');
    EXPECT_EQ(after[20], 0x42);
    // Making the file visible again rewrites the attribute, and isVisible follows it.
    EXPECT_EQ(VEK_FilesUtils::setVisible(file, true), 0);
    EXPECT_TRUE(VEK_FilesUtils::isVisible(file));
}

TEST(VolumeMarkers, SpotlightExclusionRunsTheToolAndWritesTheConfiguration) {
    // The recorder is given mdutil as a tool that is present.
    auto recorder = std::make_shared<platform::RecordingTaskRunner>(
        std::vector<std::string>{"/usr/bin/mdutil"});
    platform::ScopedTaskRunner scope(recorder);
    // The root and an empty path are turned away before any request is made.
    ZRUtils::excludeFromSpotlightVolumeAtPath("/");
    ZRUtils::excludeFromSpotlightVolumeAtPath("");
    EXPECT_TRUE(recorder->requests().empty()) << "the start-up volume is never excluded";

    ScratchFolder volume;
    ::mkdir((volume.path() + "/.Spotlight-V100").c_str(), 0755);
    std::string configuration = volume.path() + "/.Spotlight-V100/VolumeConfiguration.plist";
    // The existing binary file holds an unrelated key, so the test can check that the file is
    // merged and not replaced, and that it keeps its format.
    platform::PropertyList::writeFile(configuration,
                                      platform::Value(platform::Dictionary{{"Other", 1}}),
                                      platform::PropertyList::Format::Binary);
    ZRUtils::excludeFromSpotlightVolumeAtPath(volume.path());
    ASSERT_EQ(recorder->requests().size(), 1u);
    EXPECT_EQ(recorder->requests()[0].program, "/usr/bin/mdutil");
    EXPECT_EQ(recorder->requests()[0].arguments,
              (std::vector<std::string>{"-E", "-i", "off", volume.path()}));

    auto written = platform::PropertyList::readFile(configuration);
    ASSERT_TRUE(written && written->asDictionary());
    EXPECT_EQ(*written->asDictionary()->find("Exclusions"),
              platform::Value(platform::Array{platform::Value("")}));
    EXPECT_EQ(*written->asDictionary()->find("Other"), platform::Value(1));
    std::ifstream bytes(configuration);
    std::string head(6, '\0');
    bytes.read(head.data(), 6);
    EXPECT_EQ(head, "bplist") << "the file keeps its format";
    struct stat status {};
    ::stat(configuration.c_str(), &status);
    // The rewritten configuration ends up readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(VolumeMarkers, SpotlightConfigurationIsNeverWrittenThroughALink) {
    // The recorder knows no tools here; the test is about the configuration file, not about
    // mdutil.
    platform::ScopedTaskRunner scope(std::make_shared<platform::RecordingTaskRunner>());
    ScratchFolder volume;
    ScratchFolder elsewhere;
    std::string victim = elsewhere.path() + "/victim";
    std::ofstream(victim) << "precious";
    ::chmod(victim.c_str(), 0644);
    ::mkdir((volume.path() + "/.Spotlight-V100").c_str(), 0755);
    ::symlink(victim.c_str(),
              (volume.path() + "/.Spotlight-V100/VolumeConfiguration.plist").c_str());
    // The configuration is a symbolic link to a file in another folder, so the write must fail
    // with "impossible to write" on stderr.
    testing::internal::CaptureStderr();
    ZRUtils::excludeFromSpotlightVolumeAtPath(volume.path());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("impossible to write"),
              std::string::npos);
    std::ifstream in(victim);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    // Both the contents and the 0644 mode of the link's target must come through unchanged.
    EXPECT_EQ(contents, "precious");
    struct stat status {};
    ::stat(victim.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(VolumeMarkers, TimeMachineFlagFileAndFolderOwner) {
    ScratchFolder volume;
    std::string flag = volume.path() + "/.com.apple.timemachine.donotpresent";
    std::ofstream(flag) << "old";
    // An existing flag file with content is truncated to empty and gets mode 0644.
    ZRUtils::doNotPresentForTimeMachineFlag(volume.path(), 1234, 5678);
    struct stat status {};
    ASSERT_EQ(::stat(flag.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // Changing ownership needs root, so the owner checks run only as root.
    if (::geteuid() == 0) {
        // The marker is the user's; the folder (a volume's root) keeps its owner.
        EXPECT_EQ(status.st_uid, 1234u);
        EXPECT_EQ(status.st_gid, 5678u);
        ASSERT_EQ(::stat(volume.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u);
    }
}

TEST(Machine, ComputerNameAndArchitecture) {
    auto name = ZRUtils::computerName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    // The expected answer assumes an x86_64 host.
    EXPECT_EQ(VEK_FilesUtils::getMachineArchitecture(), "x86_64");
}

}  // namespace
