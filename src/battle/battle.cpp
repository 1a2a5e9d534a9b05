// Battle: creation over an 8 MiB block, start (map, the two contestants), advance in 50 ms
// steps with the end rules, the map's drawing and the headless run.

#include "battle/battle.h"

#include "battle/contestant.h"
#include "graphics/draw.h"
#include "ui/ui_object.h"

namespace {

constexpr float mapDepth = 16.0f;
constexpr uint32_t tileBytes = battleTiles * battleTiles * sizeof(int32_t);
// What a world's creation takes from its pool (pending and slot arrays, scratch region), and
// the map object with its tiles, each block with the pool's header and rounding.
constexpr uint32_t worldSetupBytes = 1024 + 4096 + worldScratchSize + 3 * 32;
constexpr uint32_t mapBytes = static_cast<uint32_t>(sizeof(UiObject)) + tileBytes + 2 * 32;

// A contestant's machine that runs out of room simply fails what it was doing.
void ignoreExhaustion(void*, int) {}

void mapRender(Surface& surface, UiObject* map, uint32_t) {
    static constexpr Color tileColors[4] = {0xFFFFFFFFu, 0x400000FFu, 0x40FF0000u, 0xFF000000u};
    const auto* tiles = static_cast<const int32_t*>(map->data);
    const int32_t ox = static_cast<int32_t>(map->x);
    const int32_t oy = static_cast<int32_t>(map->y);
    for (int32_t i = 0; i < battleTiles; ++i) {
        for (int32_t j = 0; j < battleTiles; ++j) {
            const int32_t value = tiles[i * battleTiles + j];
            if (value < 0 || value > 3) continue;
            const int32_t left = ox + i * battleTileSize;
            const int32_t top = oy + j * battleTileSize;
            fillRect(surface, left, top, left + battleTileSize - 1, top + battleTileSize - 1,
                     tileColors[value]);
        }
    }
    for (int32_t k = 0; k <= battleTiles; ++k) {
        const int32_t at = k * battleTileSize;
        drawLine(surface, ox + at, oy, ox + at, oy + battleMapPixels, 0xFF000000u);
        drawLine(surface, ox, oy + at, ox + battleMapPixels, oy + at, 0xFF000000u);
    }
}

UiObject* unitOf(const Battle& b, int32_t side) {
    return side == 1 ? b.unit1 : side == 2 ? b.unit2 : nullptr;
}

}  // namespace

bool Battle::create(MemoryPool* ownerPool, BattleAudio* battleAudio, const FontModule* labelFont) {
    *this = Battle{};
    block = static_cast<uint8_t*>(ownerPool->allocate(battlePoolSize));
    if (!block) return false;
    owner = ownerPool;
    pool.create(block, battlePoolSize);
    // The block reads as zeroed from here on: its memory is zeroed as the pool hands it out.
    fresh = block;
    worldKeepFresh(pool, fresh, worldSetupBytes);
    if (!world.create(&pool)) {
        ownerPool->free(block);
        *this = Battle{};
        return false;
    }
    world.freshEdge = &fresh;
    world.gridColor = 0;
    audio = battleAudio;
    font = labelFont;
    finished = 1;
    return true;
}

void Battle::destroy() {
    if (owner && block) owner->free(block);
    *this = Battle{};
}

bool Battle::start(const ProgramRecord& major, const ProgramRecord& opponent) {
    if (!block) return false;
    // Everything of the previous battle goes with the pool; the fresh edge stays where it was,
    // since nothing beyond it has been handed out.
    pool.create(block, battlePoolSize);
    mapObject = unit1 = unit2 = nullptr;
    painted1 = painted2 = 0;
    log.clear();
    finished = 1;
    result = BattleNone;
    worldKeepFresh(pool, fresh, worldSetupBytes + mapBytes);
    if (!world.create(&pool)) return false;
    world.freshEdge = &fresh;
    world.gridColor = 0;

    mapObject =
        UiObject::createWith(&pool, nullptr, 0, 0, mapDepth, static_cast<float>(battleMapPixels),
                             static_cast<float>(battleMapPixels), UiPlainKind, nullptr, mapRender,
                             nullptr, nullptr, tileBytes);
    if (!mapObject || !world.add(mapObject)) return false;

    // The machines' blocks may hold anything (the previous battle's machines, or never-zeroed
    // memory): their pools zero each block as they first hand it out, so a program sees what
    // it would see in a block zeroed in full, and only what it uses is touched. Nothing
    // beyond the fresh edge is left that was not zeroed, so the edge moves past the blocks.
    auto* block1 = static_cast<uint8_t*>(pool.allocate(contestantPoolSize));
    auto* block2 = static_cast<uint8_t*>(pool.allocate(contestantPoolSize));
    if (!block1 || !block2) return false;
    if (fresh < pool.top) fresh = pool.top;
    pool1.create(block1, contestantPoolSize);
    pool2.create(block2, contestantPoolSize);
    pool1.zeroFrom = pool1.start;
    pool2.zeroFrom = pool2.start;
    pool1.outOfMemory = ignoreExhaustion;
    pool2.outOfMemory = ignoreExhaustion;

    // Each side starts in its own top-left corner: side 2's view is turned.
    unit1 = createContestant(&pool1, audio, 24, 24, &world, 1, major, mapObject, font);
    unit2 = createContestant(&pool2, audio, 744, 744, &world, 2, opponent, mapObject, font);
    timeLeft = battleDuration;
    stepAccumulator = 0;
    if (!unit1) {
        finished = 1;
        result = unit2 ? BattleSide2 : BattleTie;
        log.endReason = BattleEndNoProgram;
    } else if (!unit2) {
        finished = 1;
        result = BattleSide1;
        log.endReason = BattleEndNoProgram;
    } else if (!world.add(unit2) || !world.add(unit1)) {
        finished = 1;
        result = BattleTie;
    } else {
        finished = 0;
    }
    // The map and the units enter their slots now rather than at the first step (which would
    // commit them first thing), so a battle drawn before its first step shows them.
    world.commitPending();
    // The counts follow the map as the units paint it (both start at 0 on the empty map).
    if (unit1) contestantOf(unit1)->painted = &painted1;
    if (unit2) contestantOf(unit2)->painted = &painted2;
    if (unit1) contestantOf(unit1)->log = &log;
    if (unit2) contestantOf(unit2)->log = &log;
    return true;
}

void Battle::advance(uint32_t elapsed) {
    if (finished) return;
    stepAccumulator += elapsed;
    while (stepAccumulator >= battleStep) {
        world.step(battleStep);
        ++log.step;
        stepAccumulator -= battleStep;
    }
    // painted 1 and painted 2 are kept by the units as they paint, so they already are what
    // a count over the 256 tiles gives (recountPainted; the battle tests compare the two).
    const bool dead1 = unitDead(1);
    const bool dead2 = unitDead(2);
    if (dead1 || dead2) {
        world.step(0);
        result = dead1 && dead2 ? BattleTie : dead1 ? BattleSide2 : BattleSide1;
        finished = 1;
        // The closing step's time is not counted in the time played.
        log.endStep = log.step - 1;
        log.endReason = log.find(BattleEventCollision, 0) ? BattleEndCollision
                        : dead1 && dead2                  ? BattleEndBothDead
                                                          : BattleEndShot;
        return;
    }
    if (static_cast<int64_t>(elapsed) < timeLeft) {
        timeLeft -= static_cast<int32_t>(elapsed);
        return;
    }
    timeLeft = 0;
    finished = 1;
    log.endStep = log.step;
    log.endReason = BattleEndTimeUp;
    world.step(0);
    result = painted1 > painted2 ? BattleSide1 : painted1 == painted2 ? BattleTie : BattleSide2;
    world.step(0);
}

void Battle::render(Surface& surface, uint32_t elapsed) {
    // Before the first start there is no map object yet: the view shows the empty map.
    if (!mapObject) {
        drawEmptyBattleMap(surface);
        return;
    }
    if (world.pool) world.render(surface, elapsed);
}

void drawEmptyBattleMap(Surface& surface) {
    static int32_t emptyTiles[battleTiles * battleTiles] = {};
    UiObject map{};
    map.data = emptyTiles;
    mapRender(surface, &map, 0);
}

void Battle::recountPainted(int32_t& one, int32_t& two) const {
    one = two = 0;
    const int32_t* map = tiles();
    if (!map) return;
    for (int32_t k = 0; k < battleTiles * battleTiles; ++k) {
        one += map[k] == TileSide1;
        two += map[k] == TileSide2;
    }
}

const int32_t* Battle::tiles() const {
    return mapObject ? static_cast<const int32_t*>(mapObject->data) : nullptr;
}

Contestant* Battle::contestant(int32_t side) const {
    return contestantOf(unitOf(*this, side));
}

bool Battle::unitDead(int32_t side) const {
    const Contestant* c = contestant(side);
    return c && c->dead;
}

bool Battle::unitHalted(int32_t side) const {
    const Contestant* c = contestant(side);
    return c && c->machine.halted;
}

float Battle::unitX(int32_t side) const {
    const UiObject* unit = unitOf(*this, side);
    return unit ? unit->x : 0.0f;
}

float Battle::unitY(int32_t side) const {
    const UiObject* unit = unitOf(*this, side);
    return unit ? unit->y : 0.0f;
}

BattleOutcome playHeadlessBattle(MemoryPool* pool, const ProgramRecord& major,
                                 const ProgramRecord& opponent) {
    BattleOutcome outcome;
    Battle battle;
    if (!battle.create(pool, nullptr, nullptr)) return outcome;
    if (battle.start(major, opponent)) {
        while (!battle.finished) battle.advance(battleStep);
        outcome.result = battle.result;
        outcome.painted1 = battle.painted1;
        outcome.painted2 = battle.painted2;
        outcome.timePlayed = battle.timePlayed();
        outcome.dead1 = battle.unitDead(1);
        outcome.dead2 = battle.unitDead(2);
        outcome.halted1 = battle.unitHalted(1);
        outcome.halted2 = battle.unitHalted(2);
        outcome.endReason = battle.log.endReason;
        outcome.shots1 = battle.log.shots[1];
        outcome.shots2 = battle.log.shots[2];
    }
    battle.destroy();
    return outcome;
}

int32_t runHeadlessBattle(MemoryPool* pool, const ProgramRecord& major,
                          const ProgramRecord& opponent) {
    return playHeadlessBattle(pool, major, opponent).result;
}
