// Attribute values read by name from an open folder must be what the item itself holds, never
// what a link leads to, and a value longer than the buffer must say so rather than be cut.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ExtendedAttributes.h"
#include "platform/OpenFolder.h"
#include "support/ScratchVolume.h"

namespace {

namespace fs = std::filesystem;
using platform::ExtendedAttributes;

TEST(ExtendedAttributes, ValuesReadByNameFromTheFolderAreTheItemsOwn) {
    std::string why;
    const fs::path folder = testsupport::freshFolderOn(testsupport::VolumeKind::Tmpfs, &why);
    if (folder.empty()) {
        GTEST_SKIP() << why;
    }
    std::ofstream(folder / "file") << "data";
    const std::string longValue(6000, 'v');
    if (::setxattr((folder / "file").c_str(), "user.short", "abc", 3, 0) != 0 ||
        ::setxattr((folder / "file").c_str(), "user.long", longValue.data(), longValue.size(),
                   0) != 0) {
        GTEST_SKIP() << "no user attributes here";
    }
    fs::create_symlink("file", folder / "link");
    auto open = platform::OpenFolder::open(folder.string());
    ASSERT_TRUE(open);

    char buffer[16] = {};
    int error = 0;
    ssize_t length = ExtendedAttributes::getIn(open->fd(), "file", "user.short", buffer,
                                               sizeof buffer, &error);
    if (length < 0 && error == ENOSYS) {
        GTEST_SKIP() << "this kernel reads attributes only from open items";
    }
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // Too long for the buffer: ERANGE, and its whole length when asked.
    EXPECT_EQ(ExtendedAttributes::getIn(open->fd(), "file", "user.long", buffer, sizeof buffer,
                                        &error),
              -1);
    EXPECT_EQ(error, ERANGE);
    EXPECT_EQ(ExtendedAttributes::getIn(open->fd(), "file", "user.long", nullptr, 0, &error),
              static_cast<ssize_t>(longValue.size()));

    // The link's own attributes, not its target's; a missing item or value says which.
    EXPECT_EQ(ExtendedAttributes::getIn(open->fd(), "link", "user.short", buffer, sizeof buffer,
                                        &error),
              -1);
    EXPECT_EQ(error, ENODATA);
    EXPECT_EQ(ExtendedAttributes::getIn(open->fd(), "gone", "user.short", buffer, sizeof buffer,
                                        &error),
              -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(ExtendedAttributes::getIn(open->fd(), "file", "user.none", buffer, sizeof buffer,
                                        &error),
              -1);
    EXPECT_EQ(error, ENODATA);
}

}  // namespace
