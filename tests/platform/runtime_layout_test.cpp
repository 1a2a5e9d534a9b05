// Runtime initialisation: the pools' sizes and order inside the static region, the white
// render surface, the resize rule, and a second initialisation over a used region.

#include "platform/runtime_layout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every pool and the surface must take the block sizes given; what remains of rootPool is the
// region less those blocks and their headers.
TEST(RuntimeLayout, PoolsAndSurfaceAfterInit) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    EXPECT_EQ(runtime.windowWidth, 1200u);
    EXPECT_EQ(runtime.windowHeight, 800u);
    EXPECT_EQ(runtime.surfaceWidth, 1200);
    EXPECT_EQ(runtime.surfaceHeight, 800);

    EXPECT_EQ(runtime.rootPool.start, staticRegion());
    EXPECT_EQ(runtime.rootPool.size, kStaticRegionSize);
    EXPECT_EQ(runtime.rootPool.outOfMemory, nullptr);

    struct Expected {
        MemoryPool* pool;
        uint32_t size;
    } pools[] = {{&runtime.uiPool, kUiPoolSize},
                 {&runtime.dataPool, kDataPoolSize},
                 {&runtime.battlePool, kBattlePoolSize}};
    const uint8_t* previous = nullptr;
    for (const Expected& e : pools) {
        EXPECT_EQ(e.pool->size, e.size);
        EXPECT_EQ(e.pool->freeSize, e.size);
        EXPECT_TRUE(runtime.rootPool.owns(e.pool->start));
        EXPECT_NE(e.pool->outOfMemory, nullptr);
        EXPECT_EQ(e.pool->userData, &runtime);
        // Carved in the order uiPool, dataPool, battlePool.
        if (previous != nullptr) {
            EXPECT_GT(e.pool->start, previous);
        }
        previous = e.pool->start;
    }
    // A sub-pool that runs dry calls its callback, which does nothing, and answers null.
    EXPECT_EQ(runtime.battlePool.allocate(kBattlePoolSize), nullptr);

    EXPECT_EQ(runtime.resources.pool, &runtime.dataPool);
    ASSERT_FALSE(runtime.renderSurface.empty());
    EXPECT_EQ(runtime.renderSurface.pool, &runtime.rootPool);
    EXPECT_EQ(runtime.renderSurface.width, 1200);
    EXPECT_EQ(runtime.renderSurface.height, 800);
    EXPECT_EQ(runtime.renderSurface.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(runtime.renderSurface.pixel(1199, 799), 0xFFFFFFFFu);

    uint32_t used = kUiPoolSize + kDataPoolSize + kBattlePoolSize + 1200 * 800 * 4;
    uint32_t headers = kStaticRegionSize - used - runtime.rootPool.freeSize;
    EXPECT_LE(headers, 4u * 64u);  // four blocks, a small header each
    EXPECT_TRUE(runtime.rootPool.consistent());
}

TEST(RuntimeLayout, SecondInitClearsTheUsedRegion) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    uint8_t* block = static_cast<uint8_t*>(runtime.uiPool.allocate(1000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 1000);
    ASSERT_TRUE(runtime.init());
    uint8_t* again = static_cast<uint8_t*>(runtime.uiPool.allocate(1000));
    ASSERT_EQ(again, block);  // the same layout
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(again[i], 0) << i;
    EXPECT_EQ(runtime.uiPool.liveCount, 1u);
}

TEST(RuntimeLayout, ResizeMakesTheSurfaceAgainAndKeepsItsSize) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    runtime.renderSurface.fillRaw(0, 0, 1199, 799, 0xFF000000u);
    runtime.applyWindowResize(600.0f, 400.0f);
    EXPECT_EQ(runtime.windowWidth, 600u);
    EXPECT_EQ(runtime.windowHeight, 400u);
    EXPECT_EQ(runtime.surfaceWidth, 1200);
    EXPECT_EQ(runtime.surfaceHeight, 800);
    ASSERT_FALSE(runtime.renderSurface.empty());
    EXPECT_EQ(runtime.renderSurface.width, 1200);
    EXPECT_EQ(runtime.renderSurface.pixel(600, 400), 0xFFFFFFFFu);
    // The old pixels went back to rootPool: repeated resizes do not use it up.
    uint32_t freeAfterFirst = runtime.rootPool.freeSize;
    for (int i = 0; i < 50; ++i) runtime.applyWindowResize(1000.0f + i, 700.0f);
    EXPECT_EQ(runtime.windowWidth, 1049u);
    EXPECT_GE(runtime.rootPool.freeSize + 64, freeAfterFirst);
}

TEST(RuntimeLayout, ResizeWithoutRoomForTheSurfaceChangesNothing) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    // Leave less than a surface and its header free.
    uint32_t take = runtime.rootPool.freeSize - kSurfaceRebuildReserve + 1;
    ASSERT_NE(runtime.rootPool.allocate(take), nullptr);
    ASSERT_LT(runtime.rootPool.freeSize, kSurfaceRebuildReserve);
    uint32_t* pixels = runtime.renderSurface.pixels;
    runtime.applyWindowResize(640.0f, 480.0f);
    EXPECT_EQ(runtime.windowWidth, 1200u);
    EXPECT_EQ(runtime.windowHeight, 800u);
    EXPECT_EQ(runtime.renderSurface.pixels, pixels);
}

}  // namespace
