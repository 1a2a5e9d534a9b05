#pragma once
// Battle replay: the battle page's control over the battle it shows. A battle is fixed by its
// two records and their seeds, so the replay first plays the whole battle silently for its
// result and its log (the timeline's markers, the end panel), then shows it again from its
// start: playing, paused, a world step forward or back, or any step at once. Going back
// starts the battle again and plays it silently up to the wanted step (a full battle costs
// a few milliseconds), so the shown state is always the state a fresh battle has at that step.
//
// Positions are world steps played: 0 at the start, lastStep when the battle is over; the time
// at step k is k x 50 ms. Used by the battle page on the frame thread and by the benchmark.

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_log.h"
#include "battle/program_record.h"

struct BattleReplay {
    Battle* battle = nullptr;      // the shown battle (created by the owner)
    BattleAudio* audio = nullptr;  // its sounds, silenced while the replay catches up
    ProgramRecord* side1 = nullptr;  // the two records, kept by the owner
    ProgramRecord* side2 = nullptr;
    int32_t ready = 0;      // a battle was prepared
    BattleLog whole;        // the log of the whole battle
    int32_t lastStep = 0;   // the position at its end
    int32_t result = 0;     // BattleResult of the whole battle
    int32_t paused = 0;
    uint32_t pending = 0;   // battle milliseconds not yet a whole step
    int32_t reachedEnd = 0;  // the shown battle has been at its end
};

// Copies the two records into the owner's, plays the whole battle silently, then starts it
// again at step 0, playing (not paused). False when the battle cannot be started.
bool replayPrepare(BattleReplay& replay, const ProgramRecord& major, const ProgramRecord& opponent);
// The shown position (world steps played).
int32_t replayPosition(const BattleReplay& replay);
bool replayAtEnd(const BattleReplay& replay);
// Battle time of the frame (already multiplied by the speed) while playing: whole steps only.
void replayAdvance(BattleReplay& replay, uint32_t battleMilliseconds);
// Shows the battle at step (clamped to 0 ... lastStep); the replay stays paused or playing.
bool replaySeek(BattleReplay& replay, int32_t step);
// One step (delta +1 or -1, or more) from the shown position; pauses.
bool replayStepBy(BattleReplay& replay, int32_t delta);
bool replaySkipToEnd(BattleReplay& replay);
void replaySetPaused(BattleReplay& replay, bool paused);
