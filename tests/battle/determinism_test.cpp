// Determinism: the same two programs and seeds give the same result, painted counts and time
// in every run, in any order, and on several threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>
#include <vector>

#include "battle/battle.h"
#include "battle_test_support.h"

namespace {

using namespace battletest;

using Outcome = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

Outcome play(MemoryPool& pool, const ProgramRecord& a, const ProgramRecord& b) {
    const BattleOutcome o = playHeadlessBattle(&pool, a, b);
    return {o.result, o.painted1, o.painted2, o.timePlayed, o.dead1, o.dead2};
}

// Every ordered pairing of the sample bots, each bot with its own seed.
struct League {
    std::vector<RecordPtr> bots;
    League() {
        uint32_t seed = 11;
        for (const std::string& name : sampleBots()) bots.push_back(botRecord(name, seed += 7919));
    }
    std::vector<Outcome> playAll(bool reversed = false) const {
        BattleOwner owner;
        std::vector<Outcome> out;
        const size_t n = bots.size();
        for (size_t k = 0; k < n * n; ++k) {
            const size_t m = reversed ? n * n - 1 - k : k;
            out.push_back(play(owner.pool, *bots[m / n], *bots[m % n]));
        }
        if (reversed) std::reverse(out.begin(), out.end());
        return out;
    }
};

TEST(Determinism, SampleBotsTwiceAndInAnyOrder) {
    League league;
    const std::vector<Outcome> first = league.playAll();
    EXPECT_EQ(league.playAll(), first);
    EXPECT_EQ(league.playAll(true), first);
    // The league is not trivial: some battles are won, some end early.
    int decided = 0;
    int early = 0;
    for (const Outcome& o : first) {
        decided += std::get<0>(o) != BattleTie;
        early += std::get<3>(o) < battleDuration;
    }
    EXPECT_GT(decided, 0);
    EXPECT_GT(early, 0);
}

TEST(Determinism, SeveralThreadsAtOnce) {
    League league;
    const std::vector<Outcome> reference = league.playAll();
    constexpr int threads = 4;
    std::vector<std::vector<Outcome>> results(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] { results[t] = league.playAll(t % 2 == 1); });
    }
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(results[t], reference) << t;
}

TEST(Determinism, ASeedChangesOnlyWhatRandDecides) {
    // A program that never calls Rand plays the same with any seed.
    RecordPtr hunter0 = botRecord("hunter", 0);
    RecordPtr hunter9 = botRecord("hunter", 999);
    RecordPtr walker = botRecord("walker", 5);
    BattleOwner owner;
    EXPECT_EQ(play(owner.pool, *hunter0, *walker), play(owner.pool, *hunter9, *walker));
}

}  // namespace
