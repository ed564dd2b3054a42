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
#include <optional>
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
    // With `destinationPath`, the destination folders of the subfolders are listed ahead too.
    void walk(SourceReadAhead& ahead, const fs::path& path,
              const std::function<void(std::size_t, SourceReadAhead::Item&)>& between = {},
              const std::optional<fs::path>& destinationPath = std::nullopt) {
        auto folder = platform::OpenFolder::open(path.string());
        ASSERT_TRUE(folder);
        auto names = folder->list();
        ASSERT_TRUE(names);
        std::optional<platform::OpenFolder> destination;
        if (destinationPath) {
            destination = platform::OpenFolder::open(destinationPath->string());
            ASSERT_TRUE(destination);
        }
        walkIn(ahead, *folder, *names, {}, destination ? &*destination : nullptr, between);
    }

    // The walk of a folder as the engine enters it: opened, listed and its first items read
    // ahead, or not.
    void walkIn(SourceReadAhead& ahead, const platform::OpenFolder& folder,
                const std::vector<std::string>& names, std::vector<ItemInfos> firstItems,
                const platform::OpenFolder* destination,
                const std::function<void(std::size_t, SourceReadAhead::Item&)>& between) {
        SourceReadAhead::Folder reading(ahead, folder, names, destination, std::move(firstItems));
        for (std::size_t index = 0; index < names.size(); ++index) {
            SourceReadAhead::Item item = reading.take(index);
            const std::string& name = names[index];
            expectSame(item.infos,
                       services::ZRUtils::itemInfosInFolder(folder.fd(), folder.path(), name));
            if (item.folder) {
                // A folder opened ahead is the item itself, listed as the walk would list it,
                // with its first items read as the walk would read them.
                const SourceReadAhead::FolderAhead& opened = *item.folder;
                EXPECT_EQ(opened.folder.status()->inode, item.infos.attributes->systemFileNumber);
                EXPECT_EQ(opened.names, *opened.folder.list());
                EXPECT_EQ(opened.firstItems.size(),
                          std::min(SourceReadAhead::kFirstItems, opened.names.size()));
                for (std::size_t first = 0; first < opened.firstItems.size(); ++first) {
                    EXPECT_EQ(opened.firstItems[first].path, "") << "made as the walk takes it";
                    expectSame(opened.firstItems[first],
                               services::ZRUtils::itemInfosOfEntry(opened.folder.fd(),
                                                                   opened.names[first]));
                }
                if (opened.destination) {
                    // Only when asked for, and the one the walk would open.
                    ASSERT_TRUE(destination);
                    auto counterpart = destination->statusOf(name);
                    ASSERT_TRUE(counterpart);
                    EXPECT_EQ(opened.destination->status.inode, counterpart->inode);
                    EXPECT_EQ(opened.destination->names, *opened.destination->folder.list());
                    EXPECT_TRUE(opened.destination->unchangedSinceListing());
                    ++destinationsListed;
                }
            }
            if (between) {
                between(index, item);
            }
        }
    }

    std::size_t destinationsListed = 0;

    testsupport::ScratchFolder scratch;
};

TEST_P(SourceReadAheadTest, AFolderLargerThanTheWindowComesInOrderAtAnyPace) {
    const fs::path folder = fs::path(scratch.path()) / "wide";
    fill(folder, static_cast<int>(SourceReadAhead::kWindow) * 3 + 17);
    SourceReadAhead ahead(GetParam(), deviceOf(scratch.path()));
    walk(ahead, folder);  // a walk as fast as it can
    walk(ahead, folder, [](std::size_t index, SourceReadAhead::Item&) {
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
    // Folders entered as read ahead where they were, else opened and listed here.
    walk(ahead, root, [&](std::size_t, SourceReadAhead::Item& item) {
        const auto& attributes = item.infos.attributes;
        if (!attributes || attributes->type != services::ItemType::Directory) {
            return;
        }
        if (item.folder) {
            walkIn(ahead, item.folder->folder, item.folder->names,
                   std::move(item.folder->firstItems), nullptr, {});
        } else {
            walk(ahead, item.infos.path);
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

TEST_P(SourceReadAheadTest, DestinationFoldersAreListedAheadOnlyWhereTheyAreFolders) {
    const fs::path source = fs::path(scratch.path()) / "source";
    const fs::path destination = fs::path(scratch.path()) / "destination";
    fill(source, 60);
    fill(destination, 60);
    for (int i = 0; i < 60; i += 5) {
        fill(source / ("item" + std::to_string(i)), 7);
        fill(destination / ("item" + std::to_string(i)), 3 + i % 4);
    }
    // Counterparts that are no folder, or a link to one, or none at all, are not listed.
    fs::remove_all(destination / "item10");
    std::ofstream(destination / "item10") << "a file";
    fs::remove_all(destination / "item15");
    fs::create_directory_symlink("item0", destination / "item15");
    fs::remove_all(destination / "item20");
    SourceReadAhead ahead(GetParam(), deviceOf(scratch.path()));
    walk(
        ahead, source,
        [](std::size_t index, SourceReadAhead::Item&) {
            if (index % 16 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        },
        destination);
    // Ahead of the walk, and only then: 12 folders, three without a folder counterpart, the
    // first one most likely taken by the walk before the thread could read it.
    EXPECT_LE(destinationsListed, 9u);
    if (GetParam()) {
        EXPECT_GT(destinationsListed, 0u);
    } else {
        EXPECT_EQ(destinationsListed, 0u);
    }
}

TEST(SourceReadAheadListing, AFolderReplacedOrChangedSinceItsListingIsSeen) {
    testsupport::ScratchFolder scratch;
    const fs::path source = fs::path(scratch.path()) / "source";
    const fs::path destination = fs::path(scratch.path()) / "destination";
    fill(source, 3);
    fill(destination, 3);
    fill(destination / "item0", 4);
    auto sourceFolder = platform::OpenFolder::open(source.string());
    auto destinationFolder = platform::OpenFolder::open(destination.string());
    ASSERT_TRUE(sourceFolder && destinationFolder);
    const std::vector<std::string> names = {"item0"};
    SourceReadAhead ahead(true, deviceOf(scratch.path()));
    std::optional<SourceReadAhead::Item> item;
    {
        SourceReadAhead::Folder reading(ahead, *sourceFolder, names, &*destinationFolder);
        // Time for the thread to read the item before the walk claims it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        item = reading.take(0);
    }
    if (!item->folder || !item->folder->destination) {
        GTEST_SKIP() << "the walk read the item before the thread did";
    }
    SourceReadAhead::ListedFolder& listed = *item->folder->destination;
    auto counterpart = services::ZRUtils::itemInfosInFolder(destinationFolder->fd(),
                                                             destinationFolder->path(), "item0");
    EXPECT_TRUE(listed.isItem(*counterpart.attributes));
    EXPECT_TRUE(listed.unchangedSinceListing());

    // Another process adds a name: the listing is stale, whatever the clock's steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(destination / "item0" / "added") << "x";
    EXPECT_FALSE(listed.unchangedSinceListing());

    // The folder replaced by another of the same name is not the one listed.
    fs::rename(destination / "item0", destination / "old");
    fs::create_directory(destination / "item0");
    auto replaced = services::ZRUtils::itemInfosInFolder(destinationFolder->fd(),
                                                          destinationFolder->path(), "item0");
    EXPECT_FALSE(listed.isItem(*replaced.attributes));
    auto file = services::ZRUtils::itemInfosInFolder(sourceFolder->fd(), sourceFolder->path(),
                                                      "item2");
    EXPECT_FALSE(listed.isItem(*file.attributes));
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
