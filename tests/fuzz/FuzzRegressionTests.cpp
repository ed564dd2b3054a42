#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/FileContents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

// Every input the fuzzer once crashed or hung on, and the seeds it starts from, must now be
// read without harm.
TEST(FuzzRegressions, StoredInputsAreReadWithoutHarm) {
    int inputs = 0;
    for (const char* folder : {"regressions", "seeds"}) {
        std::filesystem::path dir = std::filesystem::path(OSTREL_FUZZ_INPUTS) / folder;
        // A target that has never failed has no regressions folder.
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            auto bytes = platform::FileContents::read(entry.path(), 1 << 26);
            ASSERT_TRUE(bytes) << entry.path();
            LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0);
}
