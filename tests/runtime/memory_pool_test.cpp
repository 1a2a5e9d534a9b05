#include "runtime/memory_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct PoolFixture : ::testing::Test {
    alignas(16) uint8_t region[4096];
    MemoryPool pool;
    int oomCalls = 0;
    void SetUp() override {
        pool.create(region, sizeof region);
        pool.userData = this;
        pool.outOfMemory = [](void* user, int code) {
            EXPECT_EQ(code, 0);
            static_cast<PoolFixture*>(user)->oomCalls++;
        };
    }
};

TEST_F(PoolFixture, CreateSetsEmptyState) {
    EXPECT_EQ(pool.top, region);
    EXPECT_EQ(pool.end, region + sizeof region - 1);
    EXPECT_EQ(pool.freeSize, sizeof region);
    EXPECT_TRUE(pool.consistent());
}

TEST_F(PoolFixture, ZeroBytesYieldNullWithoutCallback) {
    EXPECT_EQ(pool.allocate(0), nullptr);
    EXPECT_EQ(oomCalls, 0);
    EXPECT_EQ(pool.freeSize, sizeof region);
    EXPECT_EQ(pool.liveCount, 0u);
}

TEST_F(PoolFixture, OneByteCostsFortyBytes) {
    void* p = pool.allocate(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), region + 16);
    EXPECT_EQ(pool.top, region + 24);
    EXPECT_EQ(pool.freeSize, sizeof region - 40);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_TRUE(pool.consistent());
}

TEST_F(PoolFixture, FreeingNeighboursCoalescesAndReturnsToBumpArea) {
    void* a = pool.allocate(32);
    void* b = pool.allocate(32);
    void* c = pool.allocate(32);
    pool.free(b);
    pool.free(a);
    ASSERT_EQ(pool.freeCount, 1u);
    EXPECT_EQ(pool.entry(0).first, region);
    EXPECT_EQ(pool.entry(0).last, region + 2 * 48 - 1);
    EXPECT_EQ(pool.largestFree, 96u);
    EXPECT_TRUE(pool.consistent());
    pool.free(c);
    EXPECT_EQ(pool.freeCount, 0u);
    EXPECT_EQ(pool.top, region);
    EXPECT_EQ(pool.freeSize, sizeof region);
    EXPECT_EQ(pool.largestFree, 0u);
}

TEST_F(PoolFixture, FreeingTheLatestBlockMovesTopDown) {
    pool.allocate(8);
    uint8_t* before = pool.top;
    void* b = pool.allocate(64);
    pool.free(b);
    EXPECT_EQ(pool.top, before);
    EXPECT_EQ(pool.freeCount, 0u);
}

TEST_F(PoolFixture, MergeWithBothNeighboursRemovesOlderEntry) {
    void* a = pool.allocate(16);
    void* b = pool.allocate(16);
    void* c = pool.allocate(16);
    pool.allocate(16);  // keeps the range away from top
    pool.free(a);
    pool.free(c);
    ASSERT_EQ(pool.freeCount, 2u);
    pool.free(b);
    EXPECT_EQ(pool.freeCount, 1u);
    EXPECT_EQ(pool.entry(0).first, region);
    EXPECT_EQ(pool.largestFree, 96u);
    EXPECT_TRUE(pool.consistent());
}

// An entry of need or need + 16 bytes is taken whole; one of need + 17 or more is split.
TEST_F(PoolFixture, TakeWholeOrSplit) {
    struct Case {
        uint32_t freedSize;
        uint32_t request;
        bool whole;
    };
    const Case cases[] = {{32, 32, true}, {48, 32, true}, {64, 32, false}, {40, 40, true}};
    for (const Case& c : cases) {
        SetUp();
        void* x = pool.allocate(c.freedSize);
        pool.allocate(8);
        pool.free(x);
        uint32_t freeBefore = pool.freeSize;
        void* y = pool.allocate(c.request);
        EXPECT_EQ(y, x);
        EXPECT_EQ(pool.freeCount, c.whole ? 0u : 1u) << c.freedSize << " " << c.request;
        EXPECT_EQ(pool.freeSize, c.whole ? freeBefore : freeBefore - 16);
        EXPECT_TRUE(pool.consistent());
    }
}

TEST_F(PoolFixture, SplitNeedsSixteenBytesOfReserve) {
    // Fill the region so that free size ends below 16, with one large free entry kept.
    void* big = pool.allocate(256);
    pool.allocate(8);
    while (pool.freeSize >= 16 + 40) ASSERT_NE(pool.allocate(8), nullptr);
    while (pool.freeSize >= 16) {
        uint32_t n = pool.freeSize >= 32 + 8 ? pool.freeSize - 32 : 0;
        if (n == 0) break;
        ASSERT_NE(pool.allocate(n & ~7u), nullptr);
    }
    pool.free(big);
    ASSERT_LT(pool.freeSize, 16u);
    int calls = oomCalls;
    EXPECT_EQ(pool.allocate(64), nullptr);  // only a split could serve it
    EXPECT_EQ(oomCalls, calls + 1);
    EXPECT_TRUE(pool.consistent());
    EXPECT_NE(pool.allocate(256), nullptr);  // taken whole, no reserve needed
}

TEST_F(PoolFixture, ExhaustionCallsCallbackAndChangesNothing) {
    uint32_t before = pool.freeSize;
    EXPECT_EQ(pool.allocate(8192), nullptr);
    EXPECT_EQ(oomCalls, 1);
    EXPECT_EQ(pool.freeSize, before);
    EXPECT_EQ(pool.allocate(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(oomCalls, 2);
}

// Zero on first use: a region full of old bytes serves blocks that read as zero wherever the
// bump area reaches never-used memory, leaves memory beyond what it hands out untouched, and
// serves a block reused after a free with what it last held, as a region zeroed up front does.
TEST_F(PoolFixture, ZeroOnFirstUseServesZeroedBlocksAndTouchesNothingElse) {
    MemoryPool::releaseRegion(region, sizeof region);
    std::memset(region, 0xAB, sizeof region);
    pool.create(region, sizeof region);
    pool.zeroFrom = pool.start;
    auto* a = static_cast<uint8_t*>(pool.allocate(100));
    auto* b = static_cast<uint8_t*>(pool.allocate(40));
    ASSERT_TRUE(a && b);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(a[k], 0) << k;
    for (int k = 0; k < 40; ++k) ASSERT_EQ(b[k], 0) << k;
    EXPECT_EQ(pool.zeroFrom, pool.top);
    // Beyond what was handed out nothing was touched (the test looks there on purpose).
    MemoryPool::releaseRegion(pool.top, 1);
    EXPECT_EQ(*pool.top, 0xAB);
    std::memset(b, 7, 40);
    pool.free(b);  // the latest block: top moves back below the mark
    auto* again = static_cast<uint8_t*>(pool.allocate(40));
    ASSERT_EQ(again, b);
    EXPECT_EQ(again[0], 7);  // memory the pool used before keeps its bytes
    auto* c = static_cast<uint8_t*>(pool.allocate(200));
    ASSERT_TRUE(c);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(c[k], 0) << k;
    EXPECT_TRUE(pool.consistent());
    pool.create(region, sizeof region);
    EXPECT_EQ(pool.zeroFrom, nullptr);
}

TEST(MemoryPoolRandom, InvariantHoldsOverRandomSequences) {
    std::vector<uint8_t> region(1 << 16);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        MemoryPool pool;
        // Odd region sizes keep the table at unaligned addresses.
        pool.create(region.data(), static_cast<uint32_t>(region.size()) - (seed % 2) * 13);
        std::mt19937 rng(seed);
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int step = 0; step < 3000; ++step) {
            bool doAlloc = live.empty() || rng() % 100 < 55;
            if (doAlloc) {
                uint32_t n = 1 + rng() % (rng() % 4 == 0 ? 2000 : 100);
                auto* p = static_cast<uint8_t*>(pool.allocate(n));
                if (p) {
                    // Blocks never overlap: each is stamped and checked at free.
                    std::fill(p, p + n, static_cast<uint8_t>(step));
                    live.emplace_back(p, n);
                }
            } else {
                size_t i = rng() % live.size();
                auto [p, n] = live[i];
                for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(p[k], p[0]);
                pool.free(p);
                live.erase(live.begin() + static_cast<long>(i));
            }
            ASSERT_TRUE(pool.consistent()) << "seed " << seed << " step " << step;
            ASSERT_EQ(pool.liveCount, live.size());
        }
        for (auto& [p, n] : live) pool.free(p);
        EXPECT_EQ(pool.top, pool.start);
        EXPECT_EQ(pool.freeCount, 0u);
        EXPECT_EQ(pool.freeSize, pool.size);
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ORTIVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORTIVEX_TEST_ASAN 1
#endif
#endif
#if defined(ORTIVEX_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// In sanitizer builds an overrun of a pool block, into its rounding, into the next block's
// header or into free space, and a use after free are reported like the heap's.
TEST(MemoryPoolPoisoning, OverrunsOfPoolBlocksAreCaught) {
#if !defined(ORTIVEX_TEST_ASAN)
    GTEST_SKIP() << "needs an AddressSanitizer build (ORTIVEX_SANITIZE or ORTIVEX_FUZZ)";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        uint32_t size;   // of the block overrun
        int32_t offset;  // the byte written, from its data
        bool freeFirst;
    };
    const Case cases[] = {
        {"one byte past an odd size (the rounding)", 13, 13, false},
        {"one byte past a multiple of 8 (the next header)", 16, 16, false},
        {"one byte past the last block (free space)", 24, 24, false},
        {"one byte before a block (its header)", 8, -1, false},
        {"a use after free", 32, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                static uint8_t region[4096];
                MemoryPool pool;
                pool.create(region, sizeof region);
                uint8_t* block = static_cast<uint8_t*>(pool.allocate(c.size));
                uint8_t* next = static_cast<uint8_t*>(pool.allocate(8));
                if (c.offset == 24 || c.freeFirst) pool.free(next);
                if (c.freeFirst) pool.free(block);
                // Every byte that was asked for is usable.
                for (uint32_t i = 0; i < c.size && !c.freeFirst; ++i) block[i] = 1;
                *reinterpret_cast<volatile uint8_t*>(block + c.offset) = 1;
            },
            "AddressSanitizer")
            << c.what;
    }
    // A region given back is writable again.
    static uint8_t region[4096];
    MemoryPool pool;
    pool.create(region, sizeof region);
    pool.allocate(100);
    MemoryPool::releaseRegion(region, sizeof region);
    std::memset(region, 0, sizeof region);
#endif
}

// In sanitizer builds exactly the requested bytes of the live blocks are open, whatever order
// blocks come and go in: headers, rounding, freed ranges, the free-range table and the
// never-used area all stay poisoned.
TEST(MemoryPoolPoisoning, OnlyLiveBytesAreOpenOverRandomSequences) {
#if !defined(ORTIVEX_TEST_ASAN)
    GTEST_SKIP() << "needs an AddressSanitizer build (ORTIVEX_SANITIZE or ORTIVEX_FUZZ)";
#else
    alignas(16) static uint8_t region[1 << 16];
    for (unsigned seed = 1; seed <= 4; ++seed) {
        MemoryPool pool;
        pool.create(region, sizeof region);
        std::mt19937 rng(seed);
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int step = 0; step < 2000; ++step) {
            if (live.empty() || rng() % 100 < 55) {
                uint32_t n = 1 + rng() % (rng() % 4 == 0 ? 2000 : 100);
                if (auto* p = static_cast<uint8_t*>(pool.allocate(n))) live.emplace_back(p, n);
            } else {
                size_t i = rng() % live.size();
                pool.free(live[i].first);
                live.erase(live.begin() + static_cast<long>(i));
            }
            if (step % 100 != 99) continue;
            std::vector<bool> open(sizeof region, false);
            for (auto& [p, n] : live) {
                for (uint32_t k = 0; k < n; ++k) open[static_cast<size_t>(p - region) + k] = true;
            }
            for (size_t b = 0; b < sizeof region; ++b) {
                ASSERT_EQ(__asan_address_is_poisoned(region + b) != 0, !open[b])
                    << "seed " << seed << " step " << step << " byte " << b << " top "
                    << (pool.top - region) << " table entries " << pool.freeCount;
            }
        }
        for (auto& [p, n] : live) pool.free(p);
        EXPECT_TRUE(pool.consistent());
    }
    MemoryPool::releaseRegion(region, sizeof region);
#endif
}
