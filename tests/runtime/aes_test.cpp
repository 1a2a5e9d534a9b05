/*
 * Checks the AES block cipher behind AesContext in four ways: known answers, round trips, refused
 * sizes and parallel use. A context gets its key schedule either from contextFor, which fills in
 * the key and sizes and then calls expandKey, or from setKey128 for a 16-byte key. The schedule
 * has to exist before encryptBlock or decryptBlock can give a meaningful 16-byte result. Each
 * context is local to one case, so no key state passes between tests.
 */
#include "runtime/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes two digits per byte, so "2b7e" gives 0x2b, 0x7e. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes stoi throw.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Here i counts four-byte words, not rounds. The first byte goes highest, so bytes 2b 7e 15 16
// compare as 0x2b7e1516.
uint32_t word(const AesContext& c, int i) {
    return uint32_t{c.roundKey[i][0]} << 24 | uint32_t{c.roundKey[i][1]} << 16 |
           uint32_t{c.roundKey[i][2]} << 8 | c.roundKey[i][3];
}

AesContext contextFor(const std::vector<uint8_t>& key) {
    AesContext c;
    std::memcpy(c.key, key.data(), key.size());
    c.nb = 4;
    // Keys of 16, 24 and 32 bytes give nk 4, 6 and 8, hence nr 10, 12 and 14. expandKey needs
    // these set first.
    c.nk = static_cast<int32_t>(key.size() / 4);
    c.nr = c.nk + 6;
    EXPECT_TRUE(c.expandKey());
    return c;
}

// The example vectors of the standard: the cipher example and the three key lengths.
TEST(Aes, EncryptsAndDecryptsTheStandardVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        AesContext context = contextFor(hex(c.key));
        std::vector<uint8_t> plain = hex(c.plain);
        std::vector<uint8_t> cipher = hex(c.cipher);
        uint8_t out[16];
        // Each direction is held against the table, since a round trip alone would hide errors
        // that cancel out.
        EXPECT_TRUE(context.encryptBlock(plain.data(), out));
        EXPECT_EQ(std::memcmp(out, cipher.data(), 16), 0) << c.key;
        EXPECT_TRUE(context.decryptBlock(cipher.data(), out));
        EXPECT_EQ(std::memcmp(out, plain.data(), 16), 0) << c.key;
    }
}

TEST(Aes, ExpandsTheKeyAsTheStandardShows) {
    AesContext c;
    std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    c.setKey128(key.data());
    EXPECT_EQ(word(c, 0), 0x2b7e1516u);
    EXPECT_EQ(word(c, 4), 0xa0fafe17u);
    // Ten rounds need 4 * (10 + 1) = 44 words, so words 40 to 43 are the last round key.
    EXPECT_EQ(word(c, 40), 0xd014f9a8u);
    EXPECT_EQ(word(c, 41), 0xc9ee2589u);
    EXPECT_EQ(word(c, 42), 0xe13f0cc8u);
    EXPECT_EQ(word(c, 43), 0xb6630ca6u);
}

TEST(Aes, RoundTripsRandomBlocksInPlace) {
    // The fixed seed repeats the same keys and blocks on every run.
    std::mt19937 random(11);
    for (int n = 0; n < 200; ++n) {
        uint8_t key[16];
        uint8_t block[16];
        uint8_t original[16];
        for (uint8_t& b : key) b = static_cast<uint8_t>(random());
        for (uint8_t& b : block) b = static_cast<uint8_t>(random());
        std::memcpy(original, block, 16);
        AesContext c;
        c.setKey128(key);
        c.encryptBlock(block, block);
        // Without this, an encryptBlock that left the block unchanged would pass the round trip.
        EXPECT_NE(std::memcmp(block, original, 16), 0);
        c.decryptBlock(block, block);
        ASSERT_EQ(std::memcmp(block, original, 16), 0);
    }
}

TEST(Aes, RefusesSizesThatOverrunTheTables) {
    struct Case {
        int32_t nb;
        int32_t nk;
        int32_t nr;
    };
    const Case cases[] = {{8, 4, 10}, {4, 0, 10}, {4, 9, 10}, {4, 8, 15}, {4, 4, 0}, {4, 1, 14}};
    for (const Case& s : cases) {
        AesContext c;
        c.nb = s.nb;
        c.nk = s.nk;
        c.nr = s.nr;
        uint8_t block[16] = {};
        EXPECT_FALSE(c.expandKey()) << s.nb << " " << s.nk << " " << s.nr;
        // Both must refuse by themselves, even when a caller ignores the result of expandKey.
        EXPECT_FALSE(c.encryptBlock(block, block));
        EXPECT_FALSE(c.decryptBlock(block, block));
    }
}

// Connection threads expand keys and encrypt at the same time, each with its own context.
TEST(Aes, ContextsOnSeveralThreadsDoNotDisturbEachOther) {
    std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f");
    std::vector<uint8_t> plain = hex("00112233445566778899aabbccddeeff");
    std::vector<uint8_t> cipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // One slot per thread, sized beforehand, so counting needs no lock.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 500; ++n) {
                AesContext c;
                c.setKey128(key.data());
                uint8_t out[16];
                c.encryptBlock(plain.data(), out);
                if (std::memcmp(out, cipher.data(), 16) != 0) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
