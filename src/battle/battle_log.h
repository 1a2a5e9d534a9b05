#pragma once
// The battle log: what happened in a battle and when, kept as the battle plays: every shot,
// every death and how the battle ended. The battle page's timeline and end panel, the web
// viewer's trace and ortivex-cli read it; it never changes how a battle comes out.
//
// Times are world steps: an event of step k happened while the battle had played k x battleStep
// ms (the first step is step 0), and endStep x battleStep is the time played at the end. A unit
// fires at most once a second, so the log holds every shot of a full battle.

#include <cstdint>

constexpr int32_t battleLogCapacity = 1024;

enum BattleEventKind : uint8_t {
    BattleEventShot = 1,       // side fired a bullet
    BattleEventHit = 2,        // side was hit by the enemy's bullet and died
    BattleEventCollision = 3,  // side died touching the enemy unit
    BattleEventHalt = 4,       // side's program stopped with a runtime error
};

// How a battle ended.
enum BattleEndReason : int32_t {
    BattleEndNone = 0,       // not ended (or not started)
    BattleEndShot = 1,       // one unit was hit by the other's bullet
    BattleEndCollision = 2,  // the units touched: both died
    BattleEndBothDead = 3,   // both units died in the same step, not by touching
    BattleEndTimeUp = 4,     // 256 seconds played: the painted counts decide
    BattleEndNoProgram = 5,  // a program could not be loaded: it lost without a fight
};

struct BattleEvent {
    int32_t step;
    uint8_t kind;  // BattleEventKind
    uint8_t side;  // 1 or 2: the side that fired, died or halted
};

struct BattleLog {
    BattleEvent events[battleLogCapacity];
    int32_t count = 0;
    int32_t step = 0;       // the world step being played (0-based)
    int32_t shots[3] = {};  // by side (index 1 and 2)
    int32_t hits[3] = {};   // bullets of that side that hit the enemy
    int32_t endReason = BattleEndNone;
    int32_t endStep = 0;

    void clear();
    // Adds an event at the current step; an event beyond the capacity is counted, not kept.
    void add(BattleEventKind kind, int32_t side);
    // The first event of kind for side (side 0: either), or null.
    const BattleEvent* find(BattleEventKind kind, int32_t side) const;
};
