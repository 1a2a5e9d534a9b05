// Observer mode: its 3.6 s pause, the random draw of two sides, fewer than two programs.

#include "game/observer.h"

#include <gtest/gtest.h>

#include "runtime/random_state.h"

namespace {

TEST(Observer, TogglingRestartsTheClock) {
    ObserverState observer;
    // Any value but zero will do; it makes the reset by the toggle visible.
    observer.clock = 1234;
    EXPECT_TRUE(observerToggle(observer));
    EXPECT_EQ(observer.clock, 0u);
    EXPECT_FALSE(observerToggle(observer));
}

TEST(Observer, ABattleIsDueEveryPauseWhileOn) {
    ObserverState observer;
    int32_t first = -1;
    int32_t second = -1;
    EXPECT_FALSE(observerAdvance(observer, 5000, 10, first, second));  // off
    observerToggle(observer);
    EXPECT_FALSE(observerAdvance(observer, 3599, 10, first, second));
    // 3599 + 1 reaches 3600 exactly, which is already enough. The clock then starts again from
    // zero.
    EXPECT_TRUE(observerAdvance(observer, 1, 10, first, second));
    EXPECT_EQ(observer.clock, 0u);
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 10);
    EXPECT_GE(second, 0);
    EXPECT_LT(second, 10);
}

TEST(Observer, FewerThanTwoProgramsNeverStartABattle) {
    for (int32_t count : {0, 1}) {
        ObserverState observer;
        observerToggle(observer);
        int32_t first = -1;
        int32_t second = -1;
        for (int i = 0; i < 10; ++i) {
            // Every call brings a whole pause, so it is the count that refuses the battle. The
            // sides keep their -1, and no remainder by a count of zero is taken.
            EXPECT_FALSE(observerAdvance(observer, 3600, count, first, second));
        }
        EXPECT_EQ(first, -1);
    }
}

TEST(Observer, TheDrawFollowsTheGlobalGenerator) {
    randomSetState(12345);
    const uint64_t r1 = randomStep(12345);
    const uint64_t r2 = randomStep(r1);
    const int32_t count = 7;
    int32_t first = 0;
    int32_t second = 0;
    observerDraw(count, first, second);
    // The expected side is worked out by hand: the low 24 bits of the state, divided by 10, modulo
    // the count. Low bits of 123456 would give 12345, and 12345 % 7 = 4.
    EXPECT_EQ(first, static_cast<int32_t>(((r1 % 0x1000000) / 10) % count));
    EXPECT_EQ(second, static_cast<int32_t>(((r2 % 0x1000000) / 10) % count));
    const uint64_t expected = first == second ? randomStep(r2) : r2;
    EXPECT_EQ(randomState(), expected);
}

TEST(Observer, TheSameEntryTwiceAdvancesTheStateOnceMore) {
    // With two programs some state gives the same side twice; find one and check the extra step.
    for (uint64_t state = 1; state < 5000; ++state) {
        const uint64_t r1 = randomStep(state);
        const uint64_t r2 = randomStep(r1);
        // Passes over states whose two draws give different sides.
        if (((r1 % 0x1000000) / 10) % 2 != ((r2 % 0x1000000) / 10) % 2) continue;
        randomSetState(state);
        int32_t first = 0;
        int32_t second = 0;
        observerDraw(2, first, second);
        // The extra step changes the generator's state but does not draw again, so both sides stay
        // the same.
        EXPECT_EQ(first, second);
        EXPECT_EQ(randomState(), randomStep(r2));
        return;
    }
    FAIL() << "no state drew the same side twice";
}

}  // namespace
