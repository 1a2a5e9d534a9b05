// Inflate against the tools' independent deflate, and hand-built streams for each fault.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/huffman_tree.h"
#include "graphics/inflate.h"
#include "png_writer.h"

namespace {

struct Inflate : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(16 << 20);
    MemoryPool pool;
    ByteBuffer out;
    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        out.init(&pool);
    }
    void TearDown() override { out.release(); }
    bool inflate(const std::vector<uint8_t>& z) {
        out.release();
        return inflateZlib(z.data(), static_cast<int32_t>(z.size()), out);
    }
    std::vector<uint8_t> output() const { return {out.data, out.data + out.size}; }
};

// Writes DEFLATE bits least significant first; codes most significant first.
struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((v >> i) & 1u) << used++);
        }
    }
    void code(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) put((v >> i) & 1u, 1);
    }
    // Fixed literal/length code of a symbol.
    void fixedLiteral(int s) {
        if (s < 144)
            code(0x30 + s, 8);
        else if (s < 256)
            code(0x190 + s - 144, 9);
        else if (s < 280)
            code(s - 256, 7);
        else
            code(0xC0 + s - 280, 8);
    }
    std::vector<uint8_t> zlib() const {
        std::vector<uint8_t> z(bytes.size() + 6, 0);  // the Adler-32 is not checked
        z[0] = 0x78;
        z[1] = 0x01;
        std::copy(bytes.begin(), bytes.end(), z.begin() + 2);
        return z;
    }
};

std::vector<uint8_t> sampleData(int kind, size_t size) {
    std::vector<uint8_t> d(size);
    std::mt19937 rng(static_cast<uint32_t>(kind * 7919 + size));
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0:
                d[i] = static_cast<uint8_t>(rng());
                break;  // incompressible
            case 1:
                d[i] = 'a';
                break;  // one long run
            case 2:
                d[i] = static_cast<uint8_t>("abcabcabd"[i % 9]);
                break;  // short period
            default:
                d[i] = static_cast<uint8_t>((i / 37) ^ (rng() % 3));
                break;  // mixed
        }
    }
    return d;
}

TEST_F(Inflate, RoundTripsEveryBlockType) {
    const pngw::Deflate modes[] = {pngw::Deflate::Stored, pngw::Deflate::Fixed,
                                   pngw::Deflate::Dynamic, pngw::Deflate::Mixed};
    const size_t sizes[] = {0, 1, 2, 300, 70000, 200000};
    for (pngw::Deflate mode : modes) {
        for (int kind = 0; kind < 4; ++kind) {
            for (size_t size : sizes) {
                pngw::Options o;
                o.deflate = mode;
                o.blockSymbols = 1000;  // many blocks, each with its own codes
                std::vector<uint8_t> data = sampleData(kind, size);
                SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " kind "
                                                << kind << " size " << size);
                ASSERT_TRUE(inflate(pngw::zlibCompress(data, o)));
                EXPECT_EQ(output(), data);
            }
        }
    }
}

TEST_F(Inflate, EveryTruncationFailsCleanly) {
    pngw::Options o;
    o.deflate = pngw::Deflate::Mixed;
    o.blockSymbols = 200;
    std::vector<uint8_t> z = pngw::zlibCompress(sampleData(3, 2000), o);
    // Cutting before the Adler-32 trailer loses the end of the last block.
    for (size_t cut = 0; cut + 4 < z.size(); ++cut) {
        std::vector<uint8_t> part(z.begin(), z.begin() + cut);
        EXPECT_FALSE(inflate(part)) << "cut at " << cut;
    }
}

TEST_F(Inflate, OverlappingMatchRepeatsItsPattern) {
    Bits b;
    b.put(1, 1);
    b.put(1, 2);  // final, fixed
    b.fixedLiteral('x');
    b.fixedLiteral('y');
    b.fixedLiteral(265);  // length 11 + 1 extra bit
    b.put(1, 1);          // length 12
    b.code(1, 5);         // distance 2
    b.fixedLiteral(256);
    ASSERT_TRUE(inflate(b.zlib()));
    EXPECT_EQ(std::string(out.data, out.data + out.size), "xyxyxyxyxyxyxy");
}

TEST_F(Inflate, ZlibHeaderChecks) {
    std::vector<uint8_t> good = pngw::zlibCompress({1, 2, 3}, {});
    ASSERT_TRUE(inflate(good));
    struct Case {
        uint8_t cmf, flg;
        const char* why;
    };
    const Case cases[] = {
        {0x78, 0x02, "not a multiple of 31"},
        {0x77, 0x00, "method 7"},
        {0x88, 0x00, "window exponent 8"},
        {0x78, 0x20, "preset dictionary"},
    };
    for (Case c : cases) {
        std::vector<uint8_t> z = good;
        z[0] = c.cmf;
        z[1] = c.flg;
        // Keep the multiple of 31 except in the first case, by choosing the low FLG bits.
        if (std::string(c.why) != "not a multiple of 31") {
            uint8_t high = c.flg & 0xE0;
            for (uint8_t low = 0; low < 32; ++low) {
                if ((c.cmf * 256 + (high | low)) % 31 == 0) z[1] = high | low;
            }
            ASSERT_EQ((z[0] * 256 + z[1]) % 31, 0);
        }
        EXPECT_FALSE(zlibHeaderValid(z.data(), 2)) << c.why;
        EXPECT_FALSE(inflate(z)) << c.why;
    }
}

// Streams that must be refused, each with one fault.
TEST_F(Inflate, RefusesFaultyBlocks) {
    std::vector<std::pair<const char*, Bits>> cases;
    {
        Bits b;
        b.put(1, 1);
        b.put(3, 2);  // reserved block type
        b.put(0, 16);
        cases.push_back({"block type 3", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(0, 2);
        b.put(0, 5);
        b.put(3, 16);
        b.put(0xFFFB, 16);  // NLEN is not the complement of LEN
        b.put(0x616263, 24);
        cases.push_back({"stored LEN/NLEN", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(0, 2);
        b.put(0, 5);
        b.put(10, 16);
        b.put(0xFFF5, 16);  // 10 bytes announced, 3 present (with the 4 trailer bytes: 7)
        b.put(0x616263, 24);
        cases.push_back({"stored data short", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        b.fixedLiteral(257);  // a match before any output
        b.code(0, 5);
        b.fixedLiteral(256);
        cases.push_back({"distance past the start", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        b.fixedLiteral('a');
        b.fixedLiteral(286);  // length symbols 286 and 287 do not exist
        b.code(0, 5);
        b.fixedLiteral(256);
        cases.push_back({"length symbol 286", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(1, 2);
        b.fixedLiteral('a');
        b.fixedLiteral(257);
        b.code(30, 5);  // distance symbols 30 and 31 do not exist
        b.fixedLiteral(256);
        cases.push_back({"distance symbol 30", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(2, 2);
        b.put(0, 5);
        b.put(0, 5);
        b.put(15, 4);                              // all 19 code-length lengths
        for (int i = 0; i < 19; ++i) b.put(1, 3);  // 19 codes of one bit: overfull
        b.put(0, 32);
        cases.push_back({"overfull code-length code", b});
    }
    {
        Bits b;
        b.put(1, 1);
        b.put(2, 2);
        b.put(0, 5);
        b.put(0, 5);
        b.put(0, 4);  // code-length symbols 16, 17, 18, 0 get lengths
        b.put(1, 3);  // 16: code 0
        b.put(0, 3);
        b.put(0, 3);
        b.put(1, 3);   // 0: code 1
        b.code(0, 1);  // a repeat with nothing to repeat
        b.put(0, 2);
        b.put(0, 32);
        cases.push_back({"repeat of nothing", b});
    }
    for (auto& [why, bits] : cases) EXPECT_FALSE(inflate(bits.zlib())) << why;
}

// A dynamic block whose code lengths are 1 for literal 0, the end code and distance 0. With
// overrun the last length comes as "repeat the previous 3 times", two more than are left.
Bits smallDynamicBlock(bool overrun) {
    Bits b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(0, 5);   // HLIT 257
    b.put(0, 5);   // HDIST 1
    b.put(14, 4);  // 18 code-length lengths, up to the one of symbol 1
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int symbol : order) b.put(symbol == 1 ? 1 : symbol == 16 || symbol == 18 ? 2 : 0, 3);
    // Codes: 1 -> 0, 16 -> 10, 18 -> 11.
    b.code(0, 1);  // literal 0: 1
    b.code(3, 2);  // 138 zeros
    b.put(127, 7);
    b.code(3, 2);  // 117 zeros: literals 1 ... 255
    b.put(106, 7);
    b.code(0, 1);  // end of block: 1
    if (overrun) {
        b.code(2, 2);  // distance 0 and two lengths too many
        b.put(0, 2);
    } else {
        b.code(0, 1);  // distance 0: 1
    }
    b.code(0, 1);  // literal 0
    b.code(1, 1);  // end of block
    return b;
}

TEST_F(Inflate, CodeLengthRepeatsStayWithinTheCount) {
    ASSERT_TRUE(inflate(smallDynamicBlock(false).zlib()));
    EXPECT_EQ(output(), std::vector<uint8_t>{0});
    EXPECT_FALSE(inflate(smallDynamicBlock(true).zlib()));
}

TEST_F(Inflate, DynamicHeaderMustEndBeforeTheLastTwoBytes) {
    // BFINAL and BTYPE in the first byte; the 14 header bits reach byte 1 of 3.
    const uint8_t data[3] = {0x05, 0x00, 0x00};
    int64_t position = 3;
    EXPECT_FALSE(inflateBlock(data, 3, position, BlockDynamic, out));
    EXPECT_EQ(position, 3);
}

TEST(HuffmanTree, NodeLimitsAndOverfullCodes) {
    HuffmanTree tree;
    std::vector<uint8_t> lengths(320, 5);
    EXPECT_TRUE(tree.build(lengths.data(), 30, HuffmanTree::distanceNodes));
    EXPECT_EQ(tree.count, 60);
    EXPECT_FALSE(tree.build(lengths.data(), 32, HuffmanTree::distanceNodes));  // 63 nodes
    EXPECT_TRUE(tree.build(lengths.data(), 32, HuffmanTree::maxNodes));
    EXPECT_FALSE(tree.build(lengths.data(), 33, HuffmanTree::maxNodes));  // overfull
    std::vector<uint8_t> fixed(288);
    for (int s = 0; s < 288; ++s) fixed[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    EXPECT_TRUE(tree.build(fixed.data(), 288, HuffmanTree::maxNodes));
    EXPECT_EQ(tree.count, 575);
    uint8_t tooLong[2] = {16, 1};
    EXPECT_FALSE(tree.build(tooLong, 2, HuffmanTree::maxNodes));
}

TEST(HuffmanTree, DecodesCanonicalCodesAndStopsOffTheTree) {
    // Lengths 2, 1, 3, 3 give codes 10, 0, 110, 111 (RFC 1951 3.2.2).
    const uint8_t lengths[4] = {2, 1, 3, 3};
    HuffmanTree tree;
    ASSERT_TRUE(tree.build(lengths, 4, HuffmanTree::maxNodes));
    Bits b;
    b.code(0b10, 2);
    b.code(0b0, 1);
    b.code(0b110, 3);
    b.code(0b111, 3);
    BitReader r{b.bytes.data(), static_cast<int32_t>(b.bytes.size()), 0};
    EXPECT_EQ(tree.decode(r), 0);
    EXPECT_EQ(tree.decode(r), 1);
    EXPECT_EQ(tree.decode(r), 2);
    EXPECT_EQ(tree.decode(r), 3);
    // An incomplete code: the path 1 leaves the tree.
    const uint8_t one[2] = {1, 0};
    ASSERT_TRUE(tree.build(one, 2, HuffmanTree::maxNodes));
    uint8_t ones = 0xFF;
    BitReader s{&ones, 1, 0};
    EXPECT_EQ(tree.decode(s), -1);
    BitReader empty{&ones, 1, 8};
    EXPECT_EQ(tree.decode(empty), -1);
}

}  // namespace
