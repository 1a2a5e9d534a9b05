// Zeroed regions from the system: zero everywhere, writable to the last byte, and given back;
// sizes around the huge page size, where the region's inside is marked for huge pages.

#include "platform/zeroed_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ZeroedMemory, RegionsAreZeroWritableAndGivenBack) {
    const size_t mib = size_t{1} << 20;
    const size_t sizes[] = {1, 4096, 2 * mib - 1, 2 * mib, 2 * mib + 1, 6 * mib + 100, 64 * mib};
    for (int round = 0; round < 2; ++round) {
        for (size_t size : sizes) {
            uint8_t* const region = static_cast<uint8_t*>(zeroedRegionCreate(size));
            ASSERT_NE(region, nullptr) << size;
            // A new region after an old one was written and given back is zero again.
            size_t nonZero = 0;
            for (size_t at = 0; at < size; at += 4093) nonZero += region[at] != 0;
            nonZero += region[size - 1] != 0;
            EXPECT_EQ(nonZero, 0u) << size;
            for (size_t at = 0; at < size; at += 4093) region[at] = 0xA5;
            region[size - 1] = 0x5A;
            EXPECT_EQ(region[size - 1], 0x5A);
            zeroedRegionRelease(region, size);
        }
    }
    EXPECT_EQ(zeroedRegionCreate(0), nullptr);
}

}  // namespace
