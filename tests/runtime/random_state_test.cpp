/*
 * Checks a random generator whose single state is shared by the whole process. One step maps a
 * state to the next, which is also the value handed out, so a test can replay the expected
 * sequence with randomStep and compare. The concurrent test lets threads draw single values and
 * batches, then looks up each value's place in such a replay.
 */
#include "runtime/random_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Every test starts from a known state and puts the process's state back afterwards.
class RandomState : public ::testing::Test {
protected:
    void SetUp() override { saved = randomState(); }
    void TearDown() override { randomSetState(saved); }
    uint64_t saved = 0;
};

TEST_F(RandomState, StepAndSeedFollowTheFormulas) {
    struct Case {
        uint64_t state;
        uint64_t next;
    };
    // A step is state * 314159269 + 453806245 modulo 2^31. Wrapping at 2^64 does no harm here, as
    // 2^64 is a multiple of 2^31: the state of all ones acts as -1, which gives 453806245 -
    // 314159269.
    const Case steps[] = {
        {0, 453806245},
        {453806245, (453806245ull * 314159269 + 453806245) % 2147483648ull},
        {0xFFFFFFFFFFFFFFFFull, (0x80000000ull - 314159269 + 453806245) % 0x80000000ull},
    };
    for (const Case& c : steps) EXPECT_EQ(randomStep(c.state), c.next) << c.state;
    // A contestant's Rand with seed 0 first returns 6087.
    EXPECT_EQ(randomStep(0) / 10 % 10001, 6087u);

    EXPECT_EQ(randomSeedFormula(0), 1u);
    EXPECT_EQ(randomSeedFormula(1), 16808u);
    EXPECT_EQ(randomSeedFormula(1700000000), (1700000000ull * 16807 + 1) % 0xEFFFFFFFull);
    // Unsigned 64-bit arithmetic wraps before the modulo.
    EXPECT_EQ(randomSeedFormula(0xFFFFFFFFFFFFFFFFull), (0ull - 16807 + 1) % 0xEFFFFFFFull);

    randomSeed(1);
    EXPECT_EQ(randomState(), 16808u);
}

TEST_F(RandomState, NextAndNextManyWalkTheSameSequence) {
    randomSetState(12345);
    uint64_t expected = 12345;
    for (int i = 0; i < 5; ++i) {
        expected = randomStep(expected);
        EXPECT_EQ(randomNext(), expected);
    }
    uint64_t many[16];
    randomNextMany(many, 16);
    for (uint64_t value : many) {
        expected = randomStep(expected);
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(randomState(), expected);
    // A count of 0 must not advance the state.
    randomNextMany(many, 0);
    EXPECT_EQ(randomState(), expected);
}

// Threads advancing at once share out one run of the sequence: no step is lost or repeated,
// and every batch taken by randomNextMany is a consecutive stretch.
TEST_F(RandomState, ConcurrentConsumersShareOneSequence) {
    constexpr int threadCount = 8;
    constexpr int rounds = 20000;
    constexpr int batch = 16;
    const uint64_t start = randomSeedFormula(42);
    randomSetState(start);

    // Sized before the threads start and not resized later, so each thread appends to its own
    // inner vectors without a lock.
    std::vector<std::vector<uint64_t>> singles(threadCount);
    std::vector<std::vector<uint64_t>> batches(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                // One round in four takes a batch, shifted by t so that threads mix both calls. A
                // thread draws 5000 * 16 + 15000 = 95000 values, 760000 for the eight.
                if ((r + t) % 4 == 0) {
                    uint64_t many[batch];
                    randomNextMany(many, batch);
                    batches[t].insert(batches[t].end(), many, many + batch);
                } else {
                    singles[t].push_back(randomNext());
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    size_t total = 0;
    for (int t = 0; t < threadCount; ++t) total += singles[t].size() + batches[t].size();
    std::unordered_map<uint64_t, size_t> position;  // value -> its place in the sequence
    uint64_t state = start;
    // Replays the run on one thread. emplace ignores a key it already has, so a repeated value
    // leaves the map smaller than total.
    for (size_t i = 0; i < total; ++i) {
        state = randomStep(state);
        position.emplace(state, i);
    }
    ASSERT_EQ(position.size(), total) << "the generator repeated within the run";
    EXPECT_EQ(randomState(), state);

    std::vector<bool> seen(total, false);
    // Marks a value's step as used and returns its place, or SIZE_MAX for a value outside the run.
    // It uses EXPECT because ASSERT cannot stand in a function that returns a value.
    auto take = [&](uint64_t value) {
        auto found = position.find(value);
        if (found == position.end()) return SIZE_MAX;
        EXPECT_FALSE(seen[found->second]) << "step " << found->second << " handed out twice";
        seen[found->second] = true;
        return found->second;
    };
    for (int t = 0; t < threadCount; ++t) {
        for (uint64_t value : singles[t]) ASSERT_NE(take(value), SIZE_MAX);
        for (size_t b = 0; b < batches[t].size(); b += batch) {
            size_t first = take(batches[t][b]);
            ASSERT_NE(first, SIZE_MAX);
            for (size_t k = 1; k < batch; ++k) ASSERT_EQ(take(batches[t][b + k]), first + k);
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
}

}  // namespace
