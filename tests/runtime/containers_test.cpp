/*
 * Exercises the byte buffer, the vector and the linked list on top of one memory pool that the
 * fixture sets up afresh for each test. The containers are bound to the pool by init before use,
 * and their growth is observed through the public capacity, size and count fields. The pool's
 * count of live blocks serves as the leak check: it must be back at zero after a release, a clear
 * or a failed growth.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/byte_buffer.h"
#include "runtime/list.h"
#include "runtime/vector.h"

namespace {

struct ContainerFixture : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 16);
    // Hands out memory inside region, so region must not be resized while the pool is in use.
    MemoryPool pool;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
};

TEST_F(ContainerFixture, BufferAppendGrowsToNextPowerOfTwo) {
    ByteBuffer b;
    b.init(&pool);
    EXPECT_TRUE(b.append("a", 1));
    EXPECT_EQ(b.capacity, 2);
    EXPECT_TRUE(b.append("bcd", 3));
    // The capacity goes to the power of two above the new size, not to the size itself: 1 + 3 = 4
    // bytes give 8.
    EXPECT_EQ(b.capacity, 8);
    EXPECT_EQ(b.size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 4), "abcd");
    EXPECT_TRUE(b.append("", 0));
    EXPECT_EQ(b.size, 4);
    b.release();
    EXPECT_EQ(pool.liveCount, 0u);
}

TEST_F(ContainerFixture, BufferSetBeyondCapacityKeepsNewBytes) {
    ByteBuffer b;
    b.init(&pool);
    ASSERT_TRUE(b.reset(4));
    ASSERT_TRUE(b.set("xyz", 3));
    EXPECT_EQ(b.size, 3);
    ASSERT_TRUE(b.set("0123456789", 10));
    EXPECT_EQ(b.capacity, 16);
    EXPECT_EQ(b.size, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 10), "0123456789");
    ASSERT_TRUE(b.set("ab", 2));
    EXPECT_EQ(b.size, 10);  // size is at least n
    // Only the first two bytes are overwritten, so the '2' of the earlier digits is still there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 3), "ab2");
}

TEST_F(ContainerFixture, BufferExhaustionLeavesNoData) {
    ByteBuffer b;
    b.init(&pool);
    ASSERT_TRUE(b.append("abc", 3));
    // 128 KiB cannot fit in the 64 KiB region. The failed append also gives up the old block, so
    // "abc" is lost and no block stays live.
    std::vector<uint8_t> big(1 << 17);
    EXPECT_FALSE(b.append(big.data(), static_cast<int32_t>(big.size())));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(pool.liveCount, 0u);
}

TEST_F(ContainerFixture, VectorDoublesWhenFull) {
    Vector v;
    ASSERT_TRUE(v.init(&pool, 4, 8));
    // The first eight items fill the initial capacity, and the ninth doubles it to 16.
    for (int32_t i = 0; i < 9; ++i) ASSERT_TRUE(v.push(&i));
    EXPECT_EQ(v.capacity, 16);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(*v.item<int32_t>(i), i);
    Vector w;
    ASSERT_TRUE(w.init(&pool, 8));
    int64_t x = 5;
    ASSERT_TRUE(w.push(&x));
    EXPECT_EQ(w.capacity, 2);
}

TEST_F(ContainerFixture, ListPushRemoveAndClear) {
    List l;
    l.init(&pool);
    int32_t values[] = {1, 2, 3};
    for (int32_t& v : values) ASSERT_NE(l.pushBack(&v, sizeof v), nullptr);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(*static_cast<int32_t*>(l.at(1)), 2);
    EXPECT_TRUE(l.remove(l.linkAt(1)));
    EXPECT_EQ(*static_cast<int32_t*>(l.at(1)), 3);
    // With the middle link gone, its two neighbours must point at each other in both directions.
    EXPECT_EQ(l.first->next, l.last);
    EXPECT_EQ(l.last->prev, l.first);
    EXPECT_FALSE(l.remove(nullptr));
    l.clear();
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(pool.liveCount, 0u);

    ASSERT_NE(l.pushBack(values, sizeof values[0]), nullptr);
    // Removing the only link has to reset both ends, or last would still point at a freed link.
    EXPECT_TRUE(l.remove(l.first));
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    EXPECT_EQ(l.count, 0);
}

}  // namespace
