// The read-ahead must hand the walk exactly what the walk would have read itself, item by item
// and in order, however the two threads meet: a walk faster or slower than the thread, folders
// entered in the middle of others, folders left early.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/SourceReadAhead.h"
#include "platform/OpenFolder.h"
#include "services/ZRUtils.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using engine::SourceReadAhead;
using services::ItemInfos;

// A folder of `count` items of several kinds, some with attributes, some with several names.
void fill(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const fs::path item = folder / ("item" + std::to_string(i));
        switch (i % 5) {
            case 0:
                fs::create_directory(item);
                break;
            case 1:
                fs::create_symlink("target" + std::to_string(i), item);
                break;
            case 2:
                std::ofstream(item) << std::string(static_cast<std::size_t>(i), 'x');
                ::setxattr(item.c_str(), "user.note", "v", 1, 0);
                break;
            case 3:
                fs::create_hard_link(folder / ("item" + std::to_string(i - 1)), item);
                break;
            default:
                std::ofstream(item) << i;
                ::chmod(item.c_str(), 0600);
        }
    }
}

void expectSame(const ItemInfos& got, const ItemInfos& wanted) {
    EXPECT_EQ(got.path, wanted.path);
    EXPECT_EQ(got.name, wanted.name);
    EXPECT_EQ(got.folder, wanted.folder);
    EXPECT_EQ(got.statusError, wanted.statusError) << wanted.path;
    EXPECT_EQ(got.attributes, wanted.attributes) << wanted.path;
}

std::uint64_t deviceOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_dev;
}

class SourceReadAheadTest : public ::testing::TestWithParam<bool> {
  protected:
    // Takes every item of the folder, as the walk does, and checks it against a direct read;
    // `between` runs after each item (the walk's own work).
    void walk(SourceReadAhead& ahead, const fs::path& path,
              const std::function<void(std::size_t, const ItemInfos&)>& between = {}) {
        auto folder = platform::OpenFolder::open(path.string());
        ASSERT_TRUE(folder);
        auto names = folder->list();
        ASSERT_TRUE(names);
        SourceReadAhead::Folder reading(ahead, *folder, *names);
        for (std::size_t index = 0; index < names->size(); ++index) {
            SourceReadAhead::Item item = reading.take(index);
            expectSame(item.infos, services::ZRUtils::itemInfosInFolder(
                                       folder->fd(), folder->path(), (*names)[index]));
            if (item.folder) {
                // A folder opened ahead is the item itself, listed as the walk would list it.
                ASSERT_TRUE(item.names);
                EXPECT_EQ(item.folder->status()->inode, item.infos.attributes->systemFileNumber);
                EXPECT_EQ(*item.names, *item.folder->list());
            }
            if (between) {
                between(index, item.infos);
            }
        }
    }

    testsupport::ScratchFolder scratch;
};

TEST_P(SourceReadAheadTest, AFolderLargerThanTheWindowComesInOrderAtAnyPace) {
    const fs::path folder = fs::path(scratch.path()) / "wide";
    fill(folder, static_cast<int>(SourceReadAhead::kWindow) * 3 + 17);
    SourceReadAhead ahead(GetParam(), deviceOf(scratch.path()));
    walk(ahead, folder);  // a walk as fast as it can
    walk(ahead, folder, [](std::size_t index, const ItemInfos&) {
        if (index % 64 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the thread runs ahead
        }
    });
}

TEST_P(SourceReadAheadTest, FoldersEnteredInTheMiddleOfOthersAndLeftEarly) {
    const fs::path root = fs::path(scratch.path()) / "tree";
    fill(root, 300);
    for (int i = 0; i < 300; i += 5) {
        fill(root / ("item" + std::to_string(i)), 40 + i % 7);
    }
    SourceReadAhead ahead(GetParam(), deviceOf(scratch.path()));
    walk(ahead, root, [&](std::size_t, const ItemInfos& item) {
        if (item.attributes && item.attributes->type == services::ItemType::Directory) {
            walk(ahead, item.path);
        }
    });

    // A walk that stops half-way through its folders (a cancel) leaves nothing waiting.
    auto folder = platform::OpenFolder::open(root.string());
    ASSERT_TRUE(folder);
    auto names = folder->list();
    ASSERT_TRUE(names);
    for (std::size_t stop : {std::size_t{0}, std::size_t{1}, names->size() / 2}) {
        SourceReadAhead::Folder reading(ahead, *folder, *names);
        for (std::size_t index = 0; index < stop; ++index) {
            reading.take(index);
        }
    }
}

TEST_P(SourceReadAheadTest, AnItemGoneSinceTheListingIsMissingNotUnreadable) {
    const fs::path folder = fs::path(scratch.path()) / "shrinking";
    fill(folder, 10);
    auto open = platform::OpenFolder::open(folder.string());
    ASSERT_TRUE(open);
    auto names = open->list();
    ASSERT_TRUE(names);
    for (const std::string& name : *names) {
        fs::remove_all(folder / name);
    }
    SourceReadAhead ahead(GetParam(), deviceOf(scratch.path()));
    SourceReadAhead::Folder reading(ahead, *open, *names);
    for (std::size_t index = 0; index < names->size(); ++index) {
        ItemInfos item = reading.take(index).infos;
        EXPECT_FALSE(item.attributes);
        EXPECT_EQ(item.statusError, ENOENT);
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadedOrNot, SourceReadAheadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "InPlace"; });

}  // namespace
