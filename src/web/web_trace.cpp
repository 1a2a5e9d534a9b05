// Playing a battle with its trace: the world's units and bullets after every step, the tiles
// that changed, the battle log's events.

#include "web/web_trace.h"

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "battle/bullet.h"
#include "ui/ui_object.h"

namespace {

// Plays one battle to its end and writes what happened as compact JSON. playTracedBattle copies
// the starting tiles into known, then advances the battle and, when steps are wanted, appends a
// frame for each advance that moved the clock. putFrame writes just the tiles that differ from
// known and updates it, so frames have to be written, and read back, in order from the starting
// tiles. The totals and the event log are taken from the battle once it has finished and before it
// is destroyed.
void putInt(std::string& out, int64_t v) {
    out += std::to_string(v);
}

// Non-finite positions become 0 and far ones stop at 4096 either way, so lround never gets a value
// it can't represent. Halves round away from zero: 12.5 gives 13.
int32_t pixel(float v) {
    if (!std::isfinite(v)) return 0;
    if (v < -4096.0f) return -4096;
    if (v > 4096.0f) return 4096;
    return static_cast<int32_t>(std::lround(v));
}

// The bullets in flight: the world's 8 x 8 objects (units are 48 wide, explosions 0, the map
// 768), their side from their colour.
void putBullets(std::string& out, const Battle& battle) {
    out += '[';
    bool first = true;
    for (int32_t i = 0; i < battle.world.slotCount; ++i) {
        const UiObject* o = battle.world.objectAt(i);
        // An object marked for removal can still sit in its slot; it is no longer in flight.
        if (o == nullptr || battle.world.slots[i].remove != 0) continue;
        // The size is what identifies a bullet before data is cast. Another kind of object with
        // this size and a data pointer would be misread as one.
        if (o->width != bulletSize || o->height != bulletSize || o->data == nullptr) continue;
        const Bullet* b = static_cast<const Bullet*>(o->data);
        // The top byte is masked off both colours, so a difference in alpha alone doesn't change
        // the side. Any colour other than side 1's counts as side 2.
        const int side = (b->color & 0x00FFFFFFu) == (sideColor1 & 0x00FFFFFFu) ? 1 : 2;
        if (!first) out += ',';
        first = false;
        putInt(out, pixel(o->x));
        out += ',';
        putInt(out, pixel(o->y));
        out += ',';
        putInt(out, side);
    }
    out += ']';
}

void putFrame(std::string& out, const Battle& battle, int32_t* known) {
    out += '[';
    putInt(out, pixel(battle.unitX(1)));
    out += ',';
    putInt(out, pixel(battle.unitY(1)));
    out += ',';
    putInt(out, pixel(battle.unitX(2)));
    out += ',';
    putInt(out, pixel(battle.unitY(2)));
    out += ',';
    // Side 2 dead while side 1 is halted gives 2 + 4 = 6.
    const int flags = (battle.unitDead(1) ? 1 : 0) | (battle.unitDead(2) ? 2 : 0) |
                      (battle.unitHalted(1) ? 4 : 0) | (battle.unitHalted(2) ? 8 : 0);
    putInt(out, flags);
    out += ",[";
    const int32_t* tiles = battle.tiles();
    bool first = true;
    // Without a map the loop doesn't run and the frame gets an empty tile list.
    for (int32_t t = 0; tiles != nullptr && t < battleTiles * battleTiles; ++t) {
        if (tiles[t] == known[t]) continue;
        // Remembering the value keeps this tile out of later frames until it changes again.
        known[t] = tiles[t];
        if (!first) out += ',';
        first = false;
        putInt(out, t);
        out += ',';
        putInt(out, tiles[t]);
    }
    out += "],";
    putBullets(out, battle);
    out += ']';
}

}  // namespace

TraceOutcome playTracedBattle(MemoryPool& pool, const ProgramRecord& major,
                              const ProgramRecord& opponent, bool withSteps) {
    TraceOutcome outcome;
    Battle battle;
    // A failure here or in start returns the untouched outcome: result 0 and empty json. After a
    // failed start the battle has been created and must still be destroyed.
    if (!battle.create(&pool, nullptr, nullptr)) return outcome;
    if (!battle.start(major, opponent)) {
        battle.destroy();
        return outcome;
    }
    int32_t known[battleTiles * battleTiles];
    std::string tiles = "[";
    const int32_t* start = battle.tiles();
    for (int32_t t = 0; t < battleTiles * battleTiles; ++t) {
        known[t] = start != nullptr ? start[t] : 0;
        if (t) tiles += ',';
        putInt(tiles, known[t]);
    }
    tiles += ']';
    std::string steps;
    if (withSteps) {
        // Room set aside at once, so that the text isn't moved again and again as frames are
        // added.
        steps.reserve(256 * 1024);
        steps += '[';
        // known was copied from the same tiles just above, so frame 0 lists no tile changes.
        putFrame(steps, battle, known);
    }
    while (!battle.finished) {
        const int32_t before = battle.timePlayed();
        battle.advance(battleStep);
        // The advance that only applies the end rules plays no step: frame k stays the state at
        // k x 50 ms.
        if (withSteps && battle.timePlayed() != before) {
            steps += ',';
            putFrame(steps, battle, known);
        }
    }
    if (withSteps) steps += ']';
    outcome.result = battle.result;
    outcome.painted1 = battle.painted1;
    outcome.painted2 = battle.painted2;
    outcome.timePlayed = battle.timePlayed();

    std::string& j = outcome.json;
    // Shots and hits are indexed by side, so entry 0 is left out.
    j = "{\"result\":" + std::to_string(battle.result) + ",\"painted\":[" +
        std::to_string(battle.painted1) + "," + std::to_string(battle.painted2) +
        "],\"time\":" + std::to_string(battle.timePlayed()) + ",\"seeds\":[" +
        std::to_string(major.seed()) + "," + std::to_string(opponent.seed()) +
        "],\"end\":{\"reason\":" + std::to_string(battle.log.endReason) +
        ",\"step\":" + std::to_string(battle.log.endStep) + "},\"shots\":[" +
        std::to_string(battle.log.shots[1]) + "," + std::to_string(battle.log.shots[2]) +
        "],\"hits\":[" + std::to_string(battle.log.hits[1]) + "," +
        std::to_string(battle.log.hits[2]) + "],\"tiles\":" + tiles + ",\"events\":[";
    // The log's count is capped at its capacity here, so the loop stays inside the events array
    // even if the count is larger.
    const int32_t kept = battle.log.count < battleLogCapacity ? battle.log.count : battleLogCapacity;
    for (int32_t e = 0; e < kept; ++e) {
        const BattleEvent& ev = battle.log.events[e];
        if (e) j += ',';
        j += "[" + std::to_string(ev.step) + "," + std::to_string(ev.kind) + "," +
             std::to_string(ev.side) + "]";
    }
    j += "]";
    // The steps come last with their own leading comma, so the object is valid JSON with or
    // without them.
    if (withSteps) j += ",\"steps\":" + steps;
    j += "}";
    battle.destroy();
    return outcome;
}
