// The input queue: slot order, the 32-slot limit, and the hand-over between a writer thread and
// a reader thread (every message arrives once, never half-written).

#include "platform/input_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(InputQueue, ThirtyThirdMessageIsLostAndNoneIsDeliveredTwice) {
    static InputQueue queue;
    for (uint32_t i = 1; i <= 32; ++i) EXPECT_TRUE(queue.push(MessageKeyDown, i, i));
    EXPECT_FALSE(queue.push(MessageKeyDown, 33, 33));
    InputMessage m;
    for (uint32_t i = 1; i <= 32; ++i) {
        ASSERT_TRUE(queue.take(m));
        EXPECT_EQ(m.message, MessageKeyDown);
        EXPECT_EQ(m.first, i);
        EXPECT_EQ(m.second, i);
    }
    EXPECT_FALSE(queue.take(m));
}

TEST(InputQueue, FreedSlotsAreFilledLowestFirstAndTakenBySlotNumber) {
    static InputQueue queue;
    for (uint32_t i = 1; i <= 3; ++i) queue.push(MessageCharacter, 0, i);
    InputMessage m;
    ASSERT_TRUE(queue.take(m));  // frees slot 0
    EXPECT_EQ(m.second, 1u);
    queue.push(MessageCharacter, 0, 4);  // lands in slot 0, ahead of the older 2 and 3
    std::vector<uint64_t> order;
    while (queue.take(m)) order.push_back(m.second);
    EXPECT_EQ(order, (std::vector<uint64_t>{4, 2, 3}));
}

TEST(InputQueue, MessageZeroIsNeverQueued) {
    static InputQueue queue;
    EXPECT_FALSE(queue.push(0, 1, 2));
    InputMessage m;
    EXPECT_FALSE(queue.take(m));
}

// A writer thread floods the queue while the reader drains it: each message carries its
// number in both parameters, so a torn slot or a repeat shows.
TEST(InputQueue, TwoThreadHandOverLosesOnlyWhatAFullQueueDrops) {
    static InputQueue queue;
    constexpr uint64_t kCount = 200000;
    std::vector<uint8_t> seen(kCount + 1, 0);
    uint64_t dropped = 0;
    std::thread writer([&] {
        for (uint64_t i = 1; i <= kCount; ++i) {
            if (!queue.push(MessageMouseMove, i, ~i)) ++dropped;
        }
        while (!queue.push(MessageLeftUp, 0, 0)) std::this_thread::yield();  // end mark
    });
    uint64_t received = 0;
    bool done = false;
    while (!done) {
        InputMessage m;
        while (queue.take(m)) {
            if (m.message == MessageLeftUp) {
                done = true;
                continue;
            }
            ASSERT_EQ(m.message, MessageMouseMove);
            ASSERT_EQ(m.second, ~m.first) << "torn slot";
            ASSERT_GE(m.first, 1u);
            ASSERT_LE(m.first, kCount);
            ASSERT_EQ(seen[m.first], 0) << "delivered twice: " << m.first;
            seen[m.first] = 1;
            ++received;
        }
    }
    writer.join();
    InputMessage rest;
    while (queue.take(rest)) ++received;
    EXPECT_EQ(received + dropped, kCount);
}

}  // namespace
