// Battle replay: the silent first play, whole steps while playing, seeking forward by playing
// on and backward by starting again.

#include "game/battle_replay.h"

#include <cstring>

namespace {

// Plays one world step; the battle ends inside a step, never between two.
void playStep(Battle& battle) {
    if (!battle.finished) battle.advance(battleStep);
}

// Runs fn with the battle's sounds off: a catch-up of a thousand steps is not heard.
template <class F>
void silently(BattleReplay& replay, F fn) {
    // The mixer is put back after fn, so a return inside the lambda, as in replayPrepare, cannot
    // leave the battle mute.
    SoundMixer* mixer = replay.audio ? replay.audio->mixer : nullptr;
    if (replay.audio) replay.audio->mixer = nullptr;
    fn();
    if (replay.audio) replay.audio->mixer = mixer;
}

bool restart(BattleReplay& replay) {
    replay.pending = 0;
    return replay.battle->start(*replay.side1, *replay.side2);
}

}  // namespace

bool replayPrepare(BattleReplay& replay, const ProgramRecord& major,
                   const ProgramRecord& opponent) {
    // Cleared first, so after a failed preparation the advance and seek functions refuse to touch
    // the battle.
    replay.ready = 0;
    replay.reachedEnd = 0;
    replay.paused = 0;
    if (!replay.battle || !replay.side1 || !replay.side2) return false;
    // A caller may pass the replay's own record, and memcpy must not copy an object onto itself.
    if (&major != replay.side1) std::memcpy(replay.side1, &major, sizeof(ProgramRecord));
    if (&opponent != replay.side2) std::memcpy(replay.side2, &opponent, sizeof(ProgramRecord));
    bool ok = false;
    silently(replay, [&] {
        if (!restart(replay)) return;
        while (!replay.battle->finished) playStep(*replay.battle);
        // The log, length and result are saved before the restart puts the battle back at its
        // beginning.
        replay.whole = replay.battle->log;
        replay.lastStep = replay.battle->log.step;
        replay.result = replay.battle->result;
        ok = restart(replay);
    });
    replay.ready = ok ? 1 : 0;
    // A battle already over at its start never gets past the first test of replayAdvance, so its
    // end is noted here.
    if (ok && replay.battle->finished) replay.reachedEnd = 1;
    return ok;
}

int32_t replayPosition(const BattleReplay& replay) {
    return replay.battle ? replay.battle->log.step : 0;
}

bool replayAtEnd(const BattleReplay& replay) {
    return replay.ready && replay.battle->finished;
}

void replayAdvance(BattleReplay& replay, uint32_t battleMilliseconds) {
    if (!replay.ready || replay.paused || replay.battle->finished) return;
    replay.pending += battleMilliseconds;
    // With steps of 50 ms, 30 pending plus 90 new gives 120: two steps are played and 20 wait for
    // the next frame.
    while (replay.pending >= battleStep && !replay.battle->finished) {
        replay.pending -= battleStep;
        playStep(*replay.battle);
    }
    if (replay.battle->finished) {
        replay.pending = 0;
        replay.reachedEnd = 1;
    }
}

bool replaySeek(BattleReplay& replay, int32_t step) {
    if (!replay.ready) return false;
    if (step < 0) step = 0;
    if (step > replay.lastStep) step = replay.lastStep;
    bool ok = true;
    silently(replay, [&] {
        if (step < replayPosition(replay)) ok = restart(replay);
        // A finished battle no longer steps, so without the finished test this loop could spin
        // forever short of the wanted step.
        while (ok && replayPosition(replay) < step && !replay.battle->finished) {
            playStep(*replay.battle);
        }
    });
    replay.pending = 0;
    // Seeking back later does not clear the flag; only replayPrepare does.
    if (replay.battle->finished) replay.reachedEnd = 1;
    return ok;
}

bool replayStepBy(BattleReplay& replay, int32_t delta) {
    replay.paused = 1;
    return replaySeek(replay, replayPosition(replay) + delta);
}

bool replaySkipToEnd(BattleReplay& replay) {
    return replaySeek(replay, replay.lastStep);
}

void replaySetPaused(BattleReplay& replay, bool paused) {
    replay.paused = paused ? 1 : 0;
    // The part of a step saved up is dropped, so resuming starts from a whole step.
    replay.pending = 0;
}
