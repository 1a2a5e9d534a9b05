// Battle page replay benchmarks: the worst seek, from the end of a full-length battle back to
// its last step (the battle starts again and plays 5,119 world steps silently), which the page
// must show within one frame (under 8 ms on one core), and a seek one step forward.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/program_record.h"
#include "bench_bots.h"
#include "game/battle_replay.h"
#include "script/compiler/build_pipeline.h"

namespace {

using benchbots::buildBot;

struct Fixture {
    std::vector<uint8_t> region = std::vector<uint8_t>(headlessBattlePoolSize);
    MemoryPool pool;
    Battle battle;
    std::unique_ptr<ProgramRecord> one = buildBot("defender", 1000);
    std::unique_ptr<ProgramRecord> two = buildBot("defender", 1001);
    std::unique_ptr<ProgramRecord> side1 = std::make_unique<ProgramRecord>();
    std::unique_ptr<ProgramRecord> side2 = std::make_unique<ProgramRecord>();
    BattleReplay replay;
    bool ready = false;

    Fixture() {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        if (!one || !two || !battle.create(&pool, nullptr, nullptr)) return;
        replay.battle = &battle;
        replay.side1 = side1.get();
        replay.side2 = side2.get();
        // Defender against defender plays the whole 256 seconds: the longest battle there is.
        ready = replayPrepare(replay, *one, *two) && replay.lastStep == 5120;
    }
    ~Fixture() { battle.destroy(); }
};

void BM_WorstSeek(benchmark::State& state) {
    Fixture f;
    if (!f.ready) {
        state.SkipWithError("no full-length battle of the sample bots");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        replaySkipToEnd(f.replay);
        state.ResumeTiming();
        replaySeek(f.replay, f.replay.lastStep - 1);
        benchmark::DoNotOptimize(f.battle.painted1);
    }
    state.counters["steps"] = f.replay.lastStep - 1;
}
BENCHMARK(BM_WorstSeek)->Unit(benchmark::kMillisecond);

void BM_StepForward(benchmark::State& state) {
    Fixture f;
    if (!f.ready) {
        state.SkipWithError("no full-length battle of the sample bots");
        return;
    }
    replaySeek(f.replay, 2000);
    int32_t at = 2000;
    for (auto _ : state) {
        if (++at >= f.replay.lastStep) {
            state.PauseTiming();
            at = 2000;
            replaySeek(f.replay, at);
            state.ResumeTiming();
        }
        replaySeek(f.replay, at);
    }
}
BENCHMARK(BM_StepForward)->Unit(benchmark::kMicrosecond);

}  // namespace
