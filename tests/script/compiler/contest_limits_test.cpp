/*
 * Checks which message key contestLimitFailure returns for images whose headers declare chosen
 * sizes, and that it returns null when every limit is kept. Only the header and the total length
 * vary; the remaining bytes stay zero.
 */
#include "script/compiler/contest_limits.h"

#include <gtest/gtest.h>

#include <vector>

#include "script/machine/bytecode_image.h"

namespace {

std::vector<uint8_t> imageWith(uint32_t strings, uint32_t memory, uint32_t globals,
                               uint32_t stack, uint32_t length) {
    // The length must leave room for the header written below; the shortest case uses 200 bytes.
    std::vector<uint8_t> image(length, 0);
    ImageHeader header;
    header.stringSize = strings;
    header.memorySize = memory;
    header.globalCells = globals;
    header.stackCells = stack;
    header.write(image.data());
    return image;
}

TEST(ContestLimits, FirstFailingLimitInOrder) {
    struct Case {
        uint32_t strings, memory, globals, stack, length;
        const char* key;
    };
    // The first row sits exactly on the limits and passes. Later rows often break several at once
    // to fix the order: 1025 globals are reported before a stack of 999.
    const Case cases[] = {
        {0, 0, 1024, 256, 32768, nullptr},
        {4, 0, 1024, 256, 200, "join.quarnscript limit"},
        {0, 8, 2000, 999, 99999, "join.quarnscript limit"},
        {0, 0, 1025, 999, 99999, "join.heap overflow"},
        {0, 0, 10, 257, 99999, "join.stack overflow"},
        {0, 0, 10, 16, 32769, "join.size too large"},
    };
    for (const Case& c : cases) {
        auto image = imageWith(c.strings, c.memory, c.globals, c.stack, c.length);
        const char* key = contestLimitFailure(image.data(), static_cast<uint32_t>(image.size()));
        if (c.key) {
            ASSERT_NE(key, nullptr);
            EXPECT_STREQ(key, c.key);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }
}

}  // namespace
