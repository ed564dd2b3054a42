/*
 * Checks that CurrentItem joins a folder and a name into one path on set and returns it from get
 * until clear empties it. It also checks that a reader on another thread gets only whole paths
 * while a writer keeps replacing them.
 */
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
    // This folder plus the slash and a five-byte name make 4096 bytes; six- and four-byte names
    // give 4097 and 4095.
    const std::string folder(4090, 'x');
    struct Step {
        std::string folder;
        std::string name;
        std::string expected;
    };
    // The root folder gets no second slash: "/" with "bin" gives "/bin", and an empty name gives
    // "/" alone.
    const std::vector<Step> steps = {
        {"/", "", "/"},
        {"/", "bin", "/bin"},
        {"/Volumes/Source/a folder", "a rather long file name.txt",
         "/Volumes/Source/a folder/a rather long file name.txt"},
        {"/Volumes/Source/a folder", "b", "/Volumes/Source/a folder/b"},
        // Another folder of the same length, then the first again.
        {"/Volumes/Source/b folder", "b", "/Volumes/Source/b folder/b"},
        {"/Volumes/Source/a folder", "c", "/Volumes/Source/a folder/c"},
        // Exactly the buffer, one byte over, and back under.
        {folder, "12345", folder + "/12345"},
        {folder, "123456", folder + "/123456"},
        {folder, "1234", folder + "/1234"},
        {"/short", "again", "/short/again"}};
    for (const Step& step : steps) {
        item.set(step.folder, step.name);
        EXPECT_EQ(item.get(), step.expected) << step.expected.size() << " bytes";
    }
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
        // The expected paths are joined the same way, dropping the folder when it is the root.
        paths.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
    CurrentItem item;
    // The item is set before the reader starts, so an empty answer counts as torn too.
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
    // Ensures the reader ran at least once while the writer was busy; otherwise zero torn reads
    // would prove nothing.
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(torn, 0u);
}
