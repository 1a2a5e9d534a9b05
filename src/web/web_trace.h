#pragma once
// The battle trace the viewer draws: one battle played headless, exactly as the scoring run
// plays it (the two records with their stored seeds, side 1 first), with the state after
// every world step written as compact JSON.
//
// Answer: {"result": R, "painted": [P1, P2], "time": T, "seeds": [S1, S2], "end": {"reason":
// E, "step": N}, "shots": [A, B], "hits": [A, B], "tiles": [256 values, tile i x 16 + j],
// "events": [[step, kind, side], ...], "steps": [F0, F1, ...]}. Frame Fk is the state after k
// world steps (F0 the start): [x1, y1, x2, y2, flags, [tile, value, ...], [x, y, side, ...]]
// with the units' centres in map pixels, flags bit 0/1 side 1/2 dead and bit 2/3 halted, the
// tiles painted in that step and the bullets in flight. An event of step s shows in frame s+1.

#include <cstdint>
#include <string>

#include "battle/program_record.h"
#include "runtime/memory_pool.h"

struct TraceOutcome {
    int32_t result = 0;  // 0: the battle could not be set up
    int32_t painted1 = 0;
    int32_t painted2 = 0;
    int32_t timePlayed = 0;
    std::string json;  // with steps only when asked for
};

// Plays major (side 1) against opponent in pool (headlessBattlePoolSize free bytes).
TraceOutcome playTracedBattle(MemoryPool& pool, const ProgramRecord& major,
                              const ProgramRecord& opponent, bool withSteps);
