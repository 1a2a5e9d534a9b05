// The battle log's records: events in the order they happened, and the counts beside them.

#include "battle/battle_log.h"

// Old entries stay in events; with count at 0, find no longer reaches them.
void BattleLog::clear() {
    count = 0;
    step = 0;
    for (int32_t s = 0; s < 3; ++s) shots[s] = hits[s] = 0;
    endReason = BattleEndNone;
    endStep = 0;
}

void BattleLog::add(BattleEventKind kind, int32_t side) {
    if (side < 1 || side > 2) return;
    if (kind == BattleEventShot) ++shots[side];
    // side is the unit that was hit, so the hit is credited to the other side: side 1 hit raises
    // hits[2].
    if (kind == BattleEventHit) ++hits[3 - side];
    // Tested after the counters, so shots and hits stay exact when events is full.
    if (count >= battleLogCapacity) return;
    events[count].step = step;
    events[count].kind = kind;
    events[count].side = static_cast<uint8_t>(side);
    ++count;
}

const BattleEvent* BattleLog::find(BattleEventKind kind, int32_t side) const {
    for (int32_t k = 0; k < count; ++k) {
        if (events[k].kind == kind && (side == 0 || events[k].side == side)) return &events[k];
    }
    return nullptr;
}
