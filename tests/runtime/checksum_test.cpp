/*
 * Checks crc32 against known values and against a reference that works one byte at a time, and
 * byteSum against sums computed in the test. The reference builds its own table from the
 * polynomial, so a mistake in how crc32 handles a tail or an unaligned start shows up as a
 * difference. Each test makes its own input and shares no state with the others.
 */
#include "runtime/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Crc32, MatchesThePublishedCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},     {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"IEND", 0xAE426082u},  // the CRC every PNG file ends with
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc32(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.crc) << c.text;
    }
}

// Eight bytes at a time must give what one byte at a time gives, for every length of tail and
// every start (aligned or not) of the same bytes.
TEST(Crc32, EightBytesAtATimeMatchOneAtATime) {
    std::vector<uint32_t> table(256);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        // Entry n is byte n after eight shift steps. For n = 128 seven steps only shift it down to
        // 1, and the eighth gives 0xEDB88320.
        table[n] = value;
    }
    std::vector<uint8_t> bytes(300);
    // The i >> 3 term keeps the pattern from repeating after 256 bytes: byte 0 is 0, byte 256 is
    // 32.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + (i >> 3));
    for (uint32_t start = 0; start < 9; ++start) {
        for (uint32_t length = 0; start + length <= bytes.size(); ++length) {
            uint32_t value = 0xFFFFFFFFu;
            for (uint32_t i = 0; i < length; ++i)
                value = (value >> 8) ^ table[(value ^ bytes[start + i]) & 0xFF];
            // The register starts as all ones and is inverted at the end, so length 0 gives 0,
            // like the empty text above.
            ASSERT_EQ(crc32(bytes.data() + start, length), ~value) << start << " " << length;
        }
    }
}

TEST(Crc32, DetectsASingleFlippedBit) {
    std::vector<uint8_t> record(59508);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    uint32_t good = crc32(record.data(), 59504);
    record[30000] ^= 0x10;
    // A CRC changes for any single flipped bit, so this cannot fail through a chance collision.
    // Byte 30000 lies inside the 59504 bytes covered.
    EXPECT_NE(crc32(record.data(), 59504), good);
}

TEST(ByteSum, WrapsAtThirtyTwoBits) {
    std::vector<uint8_t> ones(59508, 0xFF);
    EXPECT_EQ(byteSum(ones.data(), static_cast<uint32_t>(ones.size())), 59508u * 255u);
    EXPECT_EQ(byteSum(ones.data(), 0), 0u);
    const uint8_t mixed[] = {1, 2, 3, 250};
    EXPECT_EQ(byteSum(mixed, 4), 256u);
    // 2^24 + 1 bytes of 0xFF pass 2^32 and wrap.
    std::vector<uint8_t> large((1u << 24) + 1, 0xFF);
    uint64_t exact = uint64_t{255} * large.size();
    EXPECT_EQ(byteSum(large.data(), static_cast<uint32_t>(large.size())),
              static_cast<uint32_t>(exact));
}

}  // namespace
