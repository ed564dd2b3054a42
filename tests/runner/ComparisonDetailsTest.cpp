// The details of one comparison row, read the safe way from the two volume roots.

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ComparisonVolumes.h"
#include "platform/ExtendedAttributes.h"
#include "runner/ComparisonDetailsReader.h"

namespace {

namespace fs = std::filesystem;
using runner::ComparisonDetailLine;
using runner::ComparisonDetails;
using runner::ComparisonDetailsReader;

// Inherits kSource, kDestination and the src and dst helpers, which place a relative path under
// the source and destination roots, from ComparisonVolumes.
class DetailsReading : public runnertest::ComparisonVolumes {
  protected:
    // The stream is a temporary, so the file is closed before chmod sets the exact mode, whatever
    // the umask left.
    static void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }
    // Every test reads through the same two roots and passes only the path relative to them.
    static ComparisonDetails read(const std::string& relative) {
        return ComparisonDetailsReader::read(kSource, kDestination, relative);
    }
    // The lines without the creation date, which Linux can't copy and so always differs.
    static std::vector<ComparisonDetailLine> linesOf(const ComparisonDetails& details) {
        std::vector<ComparisonDetailLine> lines;
        for (const ComparisonDetailLine& line : details.lines) {
            if (line.labelKey != ComparisonDetails::kCreationDateKey) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Keeps every label, including the creation date, so the order of the lines can be checked.
    static std::vector<std::string> keysOf(const ComparisonDetails& details) {
        std::vector<std::string> keys;
        for (const ComparisonDetailLine& line : details.lines) {
            keys.push_back(line.labelKey);
        }
        return keys;
    }
};

TEST_F(DetailsReading, SourceOnlyFileListsEveryAttributeAgainstQuestionMarks) {
    fs::create_directories(src("/docs"));
    fs::create_directories(dst("/docs"));
    write(src("/docs/letter"), "four", 0640);
    ::chown(src("/docs/letter").c_str(), 0, 0);
    // The owner and group checks below expect the file to belong to root, which the chown call
    // above sets.
    const ComparisonDetails details = read("/docs/letter");
    EXPECT_EQ(details.relativePath, "/docs/letter");
    EXPECT_EQ(details.sourcePath, "/Volumes/Src/docs/letter");
    EXPECT_EQ(details.destinationPath, "/Volumes/Dst/docs/letter");
    EXPECT_TRUE(details.sourceExists);
    EXPECT_FALSE(details.destinationExists);
    for (const ComparisonDetailLine& line : details.lines) {
        // A side that lacks the item shows ? for every line instead of dropping the line.
        EXPECT_EQ(line.destinationText, "?") << line.labelKey;
    }
    // The fixed order; the creation date only where the file system keeps one.
    std::vector<std::string> keys = keysOf(details);
    // The creation date is removed before comparing, since whether it appears depends on the file
    // system.
    keys.erase(std::remove(keys.begin(), keys.end(), ComparisonDetails::kCreationDateKey),
               keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        ComparisonDetails::kTypeKey, ComparisonDetails::kSizeKey,
                        ComparisonDetails::kModificationDateKey, ComparisonDetails::kOwnerNameKey,
                        ComparisonDetails::kOwnerIdKey, ComparisonDetails::kGroupNameKey,
                        ComparisonDetails::kGroupIdKey, ComparisonDetails::kPermissionsKey,
                        ComparisonDetails::kReferenceCountKey, ComparisonDetails::kImmutableKey,
                        ComparisonDetails::kFlagsKey}));
    // A missing key yields the text (none), so a failed check prints a readable value instead of
    // an empty one.
    auto text = [&](const char* key) {
        for (const ComparisonDetailLine& line : details.lines) {
            if (line.labelKey == key) {
                return line.sourceText;
            }
        }
        return std::string("(none)");
    };
    EXPECT_EQ(text(ComparisonDetails::kTypeKey), "NSFileTypeRegular");
    EXPECT_EQ(text(ComparisonDetails::kSizeKey), "4");
    EXPECT_EQ(text(ComparisonDetails::kOwnerNameKey), "root");
    EXPECT_EQ(text(ComparisonDetails::kOwnerIdKey), "0");
    // Permissions are four octal digits, including the leading zero.
    EXPECT_EQ(text(ComparisonDetails::kPermissionsKey), "0640");
    EXPECT_EQ(text(ComparisonDetails::kImmutableKey), "0");
    // Local time, to the second, with the nanoseconds and the zone.
    const std::string date = text(ComparisonDetails::kModificationDateKey);
    // Only the length is compared with a sample of the layout, since the actual time and zone
    // depend on when and where the test runs.
    EXPECT_EQ(date.size(), std::string("2024-05-01 13:45:12.123456789 +0200").size()) << date;
    // An item on one side only carries no attribute or access list comparison.
    EXPECT_FALSE(details.extendedAttributes.has_value());
    EXPECT_FALSE(details.aclDifferent);
}

TEST_F(DetailsReading, DestinationOnlyFolderHasNoSizeAndQuestionMarksAtTheSource) {
    fs::create_directories(dst("/extra"));
    const ComparisonDetails details = read("/extra");
    EXPECT_FALSE(details.sourceExists);
    EXPECT_TRUE(details.destinationExists);
    ASSERT_FALSE(details.lines.empty());
    // The type line comes first, and a folder reads NSFileTypeDirectory.
    EXPECT_EQ(details.lines.front(),
              (ComparisonDetailLine{ComparisonDetails::kTypeKey, "?", "NSFileTypeDirectory"}));
    for (const ComparisonDetailLine& line : details.lines) {
        EXPECT_EQ(line.sourceText, "?");
        // A folder has no size line on either side.
        EXPECT_NE(line.labelKey, ComparisonDetails::kSizeKey);
    }
}

TEST_F(DetailsReading, DifferingFileListsOnlyWhatDiffers) {
    write(src("/file"), "same", 0644);
    write(dst("/file"), "same", 0600);
    ASSERT_EQ(::chown(dst("/file").c_str(), 4242, 0), 0);
    // Copying the source's modification time makes the dates equal, so they drop out of the list
    // of differences.
    fs::last_write_time(dst("/file"), fs::last_write_time(src("/file")));
    const ComparisonDetails details = read("/file");
    EXPECT_TRUE(details.sourceExists && details.destinationExists);
    // User 4242 has no account: the destination has no owner name at all.
    EXPECT_EQ(linesOf(details), (std::vector<ComparisonDetailLine>{
                                    {ComparisonDetails::kOwnerNameKey, "root", "?"},
                                    {ComparisonDetails::kOwnerIdKey, "0", "4242"},
                                    {ComparisonDetails::kPermissionsKey, "0644", "0600"}}));

    fs::create_directories(src("/same"));
    fs::create_directories(dst("/same"));
    fs::last_write_time(dst("/same"), fs::last_write_time(src("/same")));
    // Two folders with equal times and the same owner and permissions list nothing once the
    // creation date is set aside.
    EXPECT_EQ(linesOf(read("/same")), std::vector<ComparisonDetailLine>{});
}

TEST_F(DetailsReading, AttributeNamesAndAccessListsAreCompared) {
    write(src("/tagged"), "x");
    write(dst("/tagged"), "x");
    for (const char* name : {"user.b", "user.a"}) {
        // If setting an attribute fails, the file system does not take user attributes and the
        // whole test is skipped.
        if (platform::ExtendedAttributes::set(src("/tagged"), name, "1", 1) != 0) {
            GTEST_SKIP() << "no user attributes on this file system";
        }
    }
    ASSERT_EQ(platform::ExtendedAttributes::set(dst("/tagged"), "user.a", "1", 1), 0);
    // The entry for user 4242 and the mask make this an access list beyond the mode bits, which
    // the destination file does not have.
    acl_t acl = acl_from_text("u::rw-,u:4242:r--,g::r--,m::r--,o::r--");
    ASSERT_NE(acl, nullptr);
    const int set = acl_set_file(src("/tagged").c_str(), ACL_TYPE_ACCESS, acl);
    // The list is freed right after use, before the skip below can return.
    acl_free(acl);
    if (set != 0) {
        GTEST_SKIP() << "no access lists on this file system";
    }
    const ComparisonDetails details = read("/tagged");
    // Access lists are not attributes here; names sorted in descending order.
    ASSERT_TRUE(details.extendedAttributes.has_value());
    // Each side's attribute names are joined by a newline into one string.
    EXPECT_EQ(details.extendedAttributes->first, "user.b\nuser.a");
    EXPECT_EQ(details.extendedAttributes->second, "user.a");
    EXPECT_TRUE(details.aclDifferent);

    write(dst("/bare"), "x");
    // With the item on one side only, neither attributes nor access lists are compared.
    const ComparisonDetails oneSided = read("/bare");
    EXPECT_FALSE(oneSided.extendedAttributes.has_value());
    EXPECT_FALSE(oneSided.aclDifferent);
}

// Root reads here for the window: a path that leads through a link, or out of the volume,
// gives a missing item, never what the link points to.
TEST_F(DetailsReading, PathsThroughLinksOrOutOfTheVolumeAreMissing) {
    fs::create_directories(src("/real"));
    write(src("/real/secret"), "secret", 0600);
    fs::create_directories(dst("/real"));
    write(dst("/real/secret"), "secret", 0600);
    // The destination's link points out of its volume into the source root, while the source's
    // link points to a folder beside it; neither may be followed when used as a path component.
    fs::create_directory_symlink(src("/real"), dst("/planted"));
    fs::create_directory_symlink("real", src("/planted"));

    // Even the source side, whose link stays within its own volume, reports the item as missing.
    const ComparisonDetails throughLink = read("/planted/secret");
    EXPECT_FALSE(throughLink.sourceExists);
    EXPECT_FALSE(throughLink.destinationExists);
    EXPECT_TRUE(throughLink.lines.empty());

    // Dot and double-dot components, doubled or trailing slashes, no leading slash, the root
    // itself and the empty string are all treated as missing.
    for (const char* path : {"/real/../real/secret", "/./real/secret", "/real//secret",
                             "real/secret", "/real/secret/", "/", ""}) {
        const ComparisonDetails outside = read(path);
        EXPECT_FALSE(outside.sourceExists || outside.destinationExists) << path;
    }

    // The link itself is an item: its own attributes, no creation date.
    const ComparisonDetails link = read("/planted");
    // As the last component, the link itself exists on both sides.
    ASSERT_TRUE(link.sourceExists && link.destinationExists);
    for (const ComparisonDetailLine& line : link.lines) {
        EXPECT_NE(line.labelKey, ComparisonDetails::kCreationDateKey);
    }
    ASSERT_FALSE(link.lines.empty());
    // Both links; their targets' lengths differ.
    EXPECT_EQ(link.lines.front().labelKey, ComparisonDetails::kSizeKey);
    // Reading the source against itself puts the same link on both sides, so nothing differs and
    // no lines remain.
    const ComparisonDetails sourceLink =
        ComparisonDetailsReader::read(kSource, kSource, "/planted");
    EXPECT_TRUE(sourceLink.lines.empty());
}

// TZ is set to UTC and tzset applied so local time is fixed; the variable stays set for later
// tests in this process.
TEST(DetailsTexts, DatesAreLocalTimeWithNanosecondsOnlyWhenThereAreAny) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With zero nanoseconds the fraction is left out; 5 ns prints as nine digits, .000000005.
    EXPECT_EQ(ComparisonDetailsReader::dateText({1700000000, 0}), "2023-11-14 22:13:20 +0000");
    EXPECT_EQ(ComparisonDetailsReader::dateText({1700000000, 5}),
              "2023-11-14 22:13:20.000000005 +0000");
}

}  // namespace
