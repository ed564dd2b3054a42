#include "engine/CurrentItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using engine::CurrentItem;

TEST(CurrentItem, GivesTheLastPathSetWhateverItsLength) {
    CurrentItem item;
    EXPECT_EQ(item.get(), std::nullopt);
    item.set("");
    EXPECT_EQ(item.get(), std::string());
    item.set("/Volumes/Source/a folder/file.txt");
    EXPECT_EQ(item.get(), "/Volumes/Source/a folder/file.txt");
    const std::string exact(4096, 'x');
    item.set(exact);
    EXPECT_EQ(item.get(), exact);
    const std::string longer = "/Volumes/Source/" + std::string(9000, 'd') + "/end";
    item.set(longer);
    EXPECT_EQ(item.get(), longer);
    item.set("short again");
    EXPECT_EQ(item.get(), "short again");
    item.clear();
    EXPECT_EQ(item.get(), std::nullopt);
}

// A reader on another thread sees whole paths only, never a mix of two writes.
TEST(CurrentItem, AReaderNeverSeesAPathHalfWritten) {
    const std::vector<std::string> paths = {
        std::string(100, 'a'), std::string(37, 'b'), std::string(5000, 'c'), std::string(9, 'd'),
        std::string(4096, 'e')};
    CurrentItem item;
    item.set(paths[0]);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; round < 200000; ++round) {
            item.set(paths[round % paths.size()]);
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
