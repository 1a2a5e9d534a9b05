// Battle benchmarks: whole headless battles per second on one core for every ordered pairing
// of the sample bots, world steps per second in a running battle, and the parts of a battle
// on their own (creating the battle, whose 8 MiB block is zeroed only as its pool reaches it;
// the first start, which loads and boots both programs in the two 2 MiB machine blocks, zeroed
// only where their pools hand memory out; a later start; stepping, the collision pass and the
// programs' ticks) so that it is clear where the time goes. The aim is 1,000 full battles a
// second or more for every pairing.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/contestant.h"
#include "battle/program_record.h"
#include "bench_bots.h"
#include "script/compiler/build_pipeline.h"

namespace {

const char* const botNames[] = {"defender", "hunter", "painter", "walker"};
constexpr int botCount = 4;

using benchbots::buildBot;

struct Bots {
    std::unique_ptr<ProgramRecord> records[botCount];
    bool ready = true;
    Bots() {
        for (int k = 0; k < botCount; ++k) {
            records[k] = buildBot(botNames[k], 1000u + static_cast<uint32_t>(k));
            ready = ready && records[k] != nullptr;
        }
    }
};

Bots& bots() {
    static Bots b;
    return b;
}

struct Owner {
    std::vector<uint8_t> region = std::vector<uint8_t>(headlessBattlePoolSize);
    MemoryPool pool;
    Owner() { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
};

// One headless battle per iteration for the pairing (side 1 index, side 2 index).
void BM_HeadlessBattle(benchmark::State& state) {
    Bots& b = bots();
    if (!b.ready) {
        state.SkipWithError("the sample bots do not build");
        return;
    }
    const auto& a = *b.records[state.range(0)];
    const auto& o = *b.records[state.range(1)];
    state.SetLabel(std::string(botNames[state.range(0)]) + " vs " + botNames[state.range(1)]);
    Owner owner;
    int64_t played = 0;
    int32_t result = 0;
    for (auto _ : state) {
        const BattleOutcome out = playHeadlessBattle(&owner.pool, a, o);
        played += out.timePlayed;
        result = out.result;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["result"] = result;
    state.counters["steps"] =
        static_cast<double>(played) / 50.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HeadlessBattle)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// World steps of running battles (all pairings in turn), one advance of 50 ms per iteration.
void BM_WorldSteps(benchmark::State& state) {
    Bots& b = bots();
    if (!b.ready) {
        state.SkipWithError("the sample bots do not build");
        return;
    }
    Owner owner;
    Battle battle;
    battle.create(&owner.pool, nullptr, nullptr);
    int pairing = 0;
    battle.start(*b.records[0], *b.records[1]);
    for (auto _ : state) {
        if (battle.finished) {
            state.PauseTiming();
            pairing = (pairing + 1) % (botCount * botCount);
            battle.start(*b.records[pairing / botCount], *b.records[pairing % botCount]);
            state.ResumeTiming();
        }
        battle.advance(battleStep);
    }
    battle.destroy();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldSteps);

// The parts of one battle.
void BM_CreateBattle(benchmark::State& state) {
    Owner owner;
    for (auto _ : state) {
        Battle battle;
        battle.create(&owner.pool, nullptr, nullptr);
        battle.destroy();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateBattle)->Unit(benchmark::kMicrosecond);

// What a headless battle pays before its first step: create, the first start, destroy.
void BM_CreateAndFirstStart(benchmark::State& state) {
    Bots& b = bots();
    if (!b.ready) {
        state.SkipWithError("the sample bots do not build");
        return;
    }
    Owner owner;
    for (auto _ : state) {
        Battle battle;
        battle.create(&owner.pool, nullptr, nullptr);
        battle.start(*b.records[1], *b.records[2]);
        battle.destroy();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateAndFirstStart)->Unit(benchmark::kMicrosecond);

// A later start of the same battle (the battle page's way), over the machine blocks the
// previous battle used.
void BM_StartBattle(benchmark::State& state) {
    Bots& b = bots();
    if (!b.ready) {
        state.SkipWithError("the sample bots do not build");
        return;
    }
    Owner owner;
    Battle battle;
    battle.create(&owner.pool, nullptr, nullptr);
    for (auto _ : state) battle.start(*b.records[1], *b.records[2]);
    battle.destroy();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartBattle)->Unit(benchmark::kMicrosecond);

// The world step without the programs: two units that never move (halted machines), so only
// the commit, the collision pass, the updates and the sweep remain.
void BM_StepWithoutPrograms(benchmark::State& state) {
    Owner owner;
    Battle battle;
    battle.create(&owner.pool, nullptr, nullptr);
    auto record = buildBot("walker", 0);
    battle.start(*record, *record);
    battle.contestant(1)->machine.halt();
    battle.contestant(2)->machine.halt();
    for (auto _ : state) battle.world.step(battleStep);
    battle.destroy();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepWithoutPrograms);

// The collision pass on its own, with the map, two units and a bullet.
void BM_CollisionPass(benchmark::State& state) {
    Owner owner;
    Battle battle;
    battle.create(&owner.pool, nullptr, nullptr);
    auto record = buildBot("walker", 0);
    battle.start(*record, *record);
    battle.world.step(0);
    for (auto _ : state) {
        battle.world.scratch.create(battle.world.scratchBlock, worldScratchSize);
        battle.world.collisionPass();
    }
    battle.destroy();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollisionPass);

// One side's program part of a step (restart check, tick, pause), over a whole battle's worth
// of steps of the hunter.
void BM_ProgramTicks(benchmark::State& state) {
    Bots& b = bots();
    if (!b.ready) {
        state.SkipWithError("the sample bots do not build");
        return;
    }
    Owner owner;
    Battle battle;
    battle.create(&owner.pool, nullptr, nullptr);
    battle.start(*b.records[1], *b.records[3]);
    Contestant& c = *battle.contestant(1);
    for (auto _ : state) contestantRunProgram(c, battleStep);
    battle.destroy();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgramTicks);

}  // namespace
