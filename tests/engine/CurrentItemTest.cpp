#include "engine/CurrentItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using engine::CurrentItem;

TEST(CurrentItem, GivesTheLastPathSetWhateverItsFolderAndLength) {
    CurrentItem item;
    EXPECT_EQ(item.get(), std::nullopt);
    item.set("/", "");
    EXPECT_EQ(item.get(), "/");
    item.set("/", "bin");
    EXPECT_EQ(item.get(), "/bin");
    item.set("/Volumes/Source/a folder", "a rather long file name.txt");
    EXPECT_EQ(item.get(), "/Volumes/Source/a folder/a rather long file name.txt");
    item.set("/Volumes/Source/a folder", "b");
    EXPECT_EQ(item.get(), "/Volumes/Source/a folder/b");
    // Another folder of the same length, then the first again.
    item.set("/Volumes/Source/b folder", "b");
    EXPECT_EQ(item.get(), "/Volumes/Source/b folder/b");
    item.set("/Volumes/Source/a folder", "c");
    EXPECT_EQ(item.get(), "/Volumes/Source/a folder/c");
    const std::string folder(4090, 'x');
    item.set(folder, "12345");
    EXPECT_EQ(item.get(), folder + "/12345") << "exactly the buffer";
    item.set(folder, "123456");
    EXPECT_EQ(item.get(), folder + "/123456") << "one byte over";
    item.set(folder, "1234");
    EXPECT_EQ(item.get(), folder + "/1234");
    item.set("/short", "again");
    EXPECT_EQ(item.get(), "/short/again");
    item.clear();
    EXPECT_EQ(item.get(), std::nullopt);
    item.set("/short", "after the clear");
    EXPECT_EQ(item.get(), "/short/after the clear");
}

// A reader on another thread sees whole paths only, never a mix of two writes.
TEST(CurrentItem, AReaderNeverSeesAPathHalfWritten) {
    const std::vector<std::pair<std::string, std::string>> items = {
        {"/Volumes/V/" + std::string(100, 'a'), "one"},
        {"/Volumes/V/" + std::string(100, 'a'), std::string(60, 'b')},
        {"/Volumes/V/" + std::string(37, 'c'), "two"},
        {"/Volumes/V/" + std::string(5000, 'd'), "long"},
        {"/", "root item"}};
    std::vector<std::string> paths;
    for (const auto& [folder, name] : items) {
        paths.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
    CurrentItem item;
    item.set(items[0].first, items[0].second);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; round < 200000; ++round) {
            const auto& [folder, name] = items[round % items.size()];
            item.set(folder, name);
        }
        done = true;
    });
    std::size_t reads = 0;
    std::size_t torn = 0;
    while (!done) {
        const std::optional<std::string> seen = item.get();
        ++reads;
        if (!seen || std::find(paths.begin(), paths.end(), *seen) == paths.end()) {
            ++torn;
        }
    }
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(torn, 0u);
}
