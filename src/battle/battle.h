#pragma once
// Battle: two contestant programs on a 16 x 16 tile map. Each program steers one unit; a unit
// paints every empty tile it enters, cannot enter the enemy's tiles and dies when an enemy
// bullet or the enemy unit touches it. A battle ends when a unit dies or after 256 seconds;
// then the side with more painted tiles wins. The same code runs shown on the battle page and
// headless for the server's scoring runs, the battle page's list results and ortivex-cli.
//
// Sides: side 1 is the major program (the first given to start), side 2 the opponent. The
// world's slots hold map, unit 2, unit 1 in that order, so unit 2 is updated first in a step.
//
// Memory: everything of a battle lives in its own 8 MiB pool, reset at every start; each
// contestant's machine lives in a 2 MiB pool carved from it. A battle is used by one thread;
// only the sounds touch shared state (the mixer, under its own lock).

#include <cstdint>

#include "battle/battle_log.h"
#include "battle/program_record.h"
#include "battle/world.h"
#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "runtime/memory_pool.h"

struct ResourceLibrary;
struct SoundMixer;
struct UiObject;
struct Contestant;

constexpr uint32_t battlePoolSize = 0x800000;
constexpr uint32_t contestantPoolSize = 0x200000;
constexpr int32_t battleDuration = 256000;  // ms
constexpr uint32_t battleStep = 50;         // ms per world step
constexpr int32_t battleTiles = 16;
constexpr int32_t battleTileSize = 48;
constexpr int32_t battleMapPixels = battleTiles * battleTileSize;  // 768

// Tile values.
enum BattleTile : int32_t { TileEmpty = 0, TileSide1 = 1, TileSide2 = 2, TileWall = 3 };

// Results.
enum BattleResult : int32_t { BattleNone = 0, BattleSide1 = 1, BattleSide2 = 2, BattleTie = 3 };

constexpr Color sideColor1 = 0xFF0000FFu;  // red on screen
constexpr Color sideColor2 = 0xFFFF0000u;  // blue on screen

// What a shown battle needs of the application to play its sounds: the resource library that
// holds "fire" and "explosion" and the mixer that plays them. A battle without one (every
// headless battle) is silent.
struct BattleAudio {
    ResourceLibrary* library = nullptr;
    SoundMixer* mixer = nullptr;
};

struct Battle {
    int32_t finished = 1;  // 1 when ended or not started
    int32_t result = 0;    // BattleResult; valid when finished
    MemoryPool* owner = nullptr;
    uint8_t* block = nullptr;  // the 8 MiB from the owner
    MemoryPool pool;
    BattleAudio* audio = nullptr;
    const FontModule* font = nullptr;
    World world;
    UiObject* mapObject = nullptr;
    UiObject* unit1 = nullptr;
    UiObject* unit2 = nullptr;
    uint32_t stepAccumulator = 0;
    int32_t timeLeft = 0;
    // Tiles of side 1 and side 2: kept by the units' paint step (see Contestant::painted), so
    // after every advance they equal a count over the map (recountPainted).
    int32_t painted1 = 0;
    int32_t painted2 = 0;
    // Shots, deaths and halts as they happened, and how the battle ended; cleared at start.
    BattleLog log;
    MemoryPool pool1;
    MemoryPool pool2;
    // The battle pool's fresh edge (see worldKeepFresh): the block counts as zeroed at create,
    // but it is zeroed only as the pool's bump area reaches it. Everything a battle takes
    // from its pool outside the contestants' machines is small, so most of the 8 MiB is
    // never touched at all.
    uint8_t* fresh = nullptr;

    // Takes the 8 MiB block from owner (zeroed, lazily: see fresh) and creates the world in it;
    // false when the block or the world cannot be had (nothing is then kept). audio and font
    // may be null.
    bool create(MemoryPool* ownerPool, BattleAudio* battleAudio, const FontModule* labelFont);
    // Starts the two programs (the records are copied; the caller may reuse them). Always
    // true unless the world cannot be created again; a program that cannot be loaded loses
    // without a fight and the battle is then already finished.
    bool start(const ProgramRecord& major, const ProgramRecord& opponent);
    // Steps the world in 50 ms steps for the elapsed time and applies the end rules.
    void advance(uint32_t elapsed);
    // Draws the world (map, units, bullets, explosions) into the surface, largest depth first.
    void render(Surface& surface, uint32_t elapsed);
    // Gives the 8 MiB block back to the owner; the record is then as before create.
    void destroy();

    // Counts the tiles of side 1 and side 2 over the whole map (0 and 0 before start).
    void recountPainted(int32_t& one, int32_t& two) const;
    // The 256 tile values, tile (i, j) at i x 16 + j (column i, row j); null before start.
    const int32_t* tiles() const;
    // Played time: 256,000 minus time left.
    int32_t timePlayed() const { return battleDuration - timeLeft; }
    // The unit's contestant record (side 1 or 2), null when that unit was not created.
    Contestant* contestant(int32_t side) const;
    // Unit state for reports: centre, dead flag, machine halted.
    bool unitDead(int32_t side) const;
    bool unitHalted(int32_t side) const;
    float unitX(int32_t side) const;
    float unitY(int32_t side) const;
};

// Draws the map of a battle that has not started: 16 x 16 empty tiles and their grid, at the
// surface's origin (the battle page before its first battle, ortivex-cli's pictures).
void drawEmptyBattleMap(Surface& surface);

// The outcome of one headless battle.
struct BattleOutcome {
    int32_t result = BattleNone;  // 0 when the battle could not be set up
    // Tiles of side 1 and side 2: kept by the units' paint step (see Contestant::painted), so
    // after every advance they equal a count over the map (recountPainted).
    int32_t painted1 = 0;
    int32_t painted2 = 0;
    int32_t timePlayed = 0;  // ms
    int32_t dead1 = 0;
    int32_t dead2 = 0;
    int32_t halted1 = 0;
    int32_t halted2 = 0;
    int32_t endReason = 0;  // BattleEndReason
    int32_t shots1 = 0;
    int32_t shots2 = 0;
};

// The headless battle of the server's scoring run: creates a battle in pool (it needs the
// 8 MiB block and a little more), starts it with major as side 1 and opponent as side 2,
// advances it by 50 ms until it is finished and gives the block back. Result 1, 2 or 3, or 0
// when the battle could not be created.
int32_t runHeadlessBattle(MemoryPool* pool, const ProgramRecord& major,
                          const ProgramRecord& opponent);
// The same, with the painted counts, the time played and the units' state.
BattleOutcome playHeadlessBattle(MemoryPool* pool, const ProgramRecord& major,
                                 const ProgramRecord& opponent);

// Bytes a pool must have free for one headless battle: the 8 MiB block and its bookkeeping.
constexpr uint32_t headlessBattlePoolSize = battlePoolSize + 0x10000;
