#pragma once
// Contestant: a battle unit driven by a QuarnScript program. The program record's bytecode
// image is loaded into a VirtualMachine in the contestant's own 2 MiB pool, the eleven host
// functions through which the program sees and moves its unit are registered on it, and the
// program runs one tick in every world step, then pauses for a second.
//
// Both sides see the map from their own corner: side 2's columns, rows and directions are
// turned by 180 degrees, so a program never needs to know which side it plays.
//
// The contestant record is the data block of the unit UiObject; everything of it (object,
// record, machine) lives in the contestant pool, which the battle resets at its next start.

#include <cstdint>

#include "battle/battle.h"
#include "battle/program_record.h"
#include "graphics/font_module.h"
#include "runtime/memory_pool.h"
#include "script/machine/virtual_machine.h"
#include "ui/ui_object.h"

struct World;
struct BattleAudio;
struct BattleLog;

constexpr float unitSize = 47.9f;
constexpr float unitDepth = 12.0f;
constexpr float unitSpeed = 48.0f;       // pixels per second: one tile a second
constexpr uint32_t hostPause = 1000;     // ms a move or a Fire makes the caller wait
constexpr int32_t bootBudget = 1000000;  // instructions a program's _BOOT may take

struct Contestant {
    World* world;
    float vx, vy;  // pixels per second
    float dx, dy;  // facing: the direction of the last move
    MemoryPool* pool;
    int32_t side;  // 1 or 2
    const FontModule* font;
    VirtualMachine machine;
    UiObject* mapObject;
    int32_t* tiles;  // the map object's tile map (its data), or null without one
    ProgramRecord program;
    uint64_t randomState;
    uint32_t pulseClock;
    uint32_t fireClock;
    int32_t dead;
    BattleAudio* audio;
    UiObject* unit;  // the object whose data this is
    // The battle's count of this side's tiles, raised whenever the unit paints one (the units'
    // paint step is the only writer of the map); null outside a battle.
    int32_t* painted;
    // Where the unit's last paint step looked at the map (paintChecked: it has looked).
    int32_t paintChecked;
    float paintX, paintY;
    // The battle's log of shots, deaths and halts; null outside a battle.
    BattleLog* log;
    int32_t haltLogged;  // the halt is in the log
    // The machine's own words for the runtime error that halted it (the instruction's message,
    // else the general one), and where: the thread's instruction offset. Empty while running.
    char haltMessage[64];
    int32_t haltIp;
    // What the program's ticks charged against the budget in the last second of world steps:
    // one entry per step, a ring.
    int32_t charged[20];
    int32_t chargedAt;
};

// The budget a program has in one second of world steps.
constexpr int32_t contestantSecondBudget = 20 * vmTickBudget;
// The sum of charged: what the program used in the last second.
int32_t contestantChargedLastSecond(const Contestant& c);

// The eleven host functions in their registration order.
constexpr int32_t contestantHostCount = 11;
extern const char* const contestantHostNames[contestantHostCount];

// Creates the unit at centre (x, y) in pool: depth 12, 47.9 x 47.9, the program's machine
// loaded, checked against the limits (1024 global cells, 256 stack cells per thread), booted
// (a _BOOT that does not end within 1,000,000 instructions fails creation) and thread 0 put
// on "main". Null when the program cannot be loaded or breaks the limits (nothing is kept).
UiObject* createContestant(MemoryPool* pool, BattleAudio* audio, float x, float y, World* world,
                           int32_t side, const ProgramRecord& program, UiObject* mapObject,
                           const FontModule* font);

// The unit's update: the program's tick, then blocking, moving and painting.
void contestantUpdate(UiObject* unit, uint32_t elapsed);

// The contestant record of a unit, or null for another object. (Inline: the battle asks for
// both sides' records after every step.)
inline Contestant* contestantOf(UiObject* unit) {
    if (!unit || unit->update != contestantUpdate) return nullptr;
    return static_cast<Contestant*>(unit->data);
}

// The program part of the update (restart of a returned main, tick, the one-second pause).
void contestantRunProgram(Contestant& c, uint32_t elapsed);

// Own view of a pixel coordinate: column or row, turned for side 2. (Inline: the host
// functions ask for these many times in every program run.)
inline int32_t contestantViewIndex(const Contestant& c, float pixel) {
    const int32_t index = static_cast<int32_t>(pixel / battleTileSize);
    return c.side == 2 ? 15 - index : index;
}

// The tile value at world tile (i, j) of the contestant's map; 3 outside the map.
inline int32_t contestantTile(const Contestant& c, int32_t i, int32_t j) {
    // One test for both: a negative index sets the top bit.
    if (static_cast<uint32_t>(i | j) >= static_cast<uint32_t>(battleTiles) || !c.tiles) {
        return TileWall;
    }
    return c.tiles[i * battleTiles + j];
}

// One Rand step of the contestant's generator: a value 0 ... 10000.
int32_t contestantRand(Contestant& c);

// Registers the host functions on the machine with the unit as user value.
void registerContestantHosts(VirtualMachine& machine, UiObject* unit);
