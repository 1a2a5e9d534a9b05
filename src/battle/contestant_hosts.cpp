// The eleven host functions of a contestant program. Each gets the machine and the unit; each
// returns 1 (continue), except Map with arguments that are not integers (0: the machine stops
// with a runtime error). Side 2 sees everything turned by 180 degrees.

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_effects.h"
#include "battle/battle_log.h"
#include "battle/bullet.h"
#include "battle/contestant.h"
#include "battle/world.h"
#include "ui/ui_object.h"

namespace {

Contestant& of(void* user) {
    return *static_cast<Contestant*>(static_cast<UiObject*>(user)->data);
}

// Moves the unit's centre to the centre of the tile it is in.
void snap(UiObject* unit) {
    unit->x = static_cast<float>(static_cast<int32_t>(unit->x / battleTileSize) * battleTileSize +
                                 battleTileSize / 2);
    unit->y = static_cast<float>(static_cast<int32_t>(unit->y / battleTileSize) * battleTileSize +
                                 battleTileSize / 2);
}

// A move along x (ax = -1 or +1 in the program's view) or y (ay).
int32_t move(VirtualMachine& m, void* user, int32_t ax, int32_t ay) {
    Contestant& c = of(user);
    const float turn = c.side == 2 ? -1.0f : 1.0f;
    if (ax != 0) {
        c.vx = turn * ax * unitSpeed;
        c.dx = turn * ax;
        c.vy = 0;
        c.dy = 0;
    } else {
        c.vy = turn * ay * unitSpeed;
        c.dy = turn * ay;
        c.vx = 0;
        c.dx = 0;
    }
    snap(c.unit);
    m.sleep(hostPause);
    return 1;
}

int32_t moveLeft(VirtualMachine& m, void* user) {
    return move(m, user, -1, 0);
}
int32_t moveRight(VirtualMachine& m, void* user) {
    return move(m, user, 1, 0);
}
int32_t moveUp(VirtualMachine& m, void* user) {
    return move(m, user, 0, -1);
}
int32_t moveDown(VirtualMachine& m, void* user) {
    return move(m, user, 0, 1);
}

// The first live object in slot order that belongs to exactly the enemy's category.
UiObject* enemyOf(const Contestant& c) {
    const World& w = *c.world;
    const uint32_t enemy = c.side == 1 ? 2u : 1u;
    for (int32_t s = 0; s < w.slotCount; ++s) {
        UiObject* object = w.slots[s].object;
        if (object && !w.slots[s].remove && object->categoryMask == enemy) return object;
    }
    return nullptr;
}

int32_t enemyXValue(const Contestant& c) {
    const UiObject* enemy = enemyOf(c);
    return enemy ? contestantViewIndex(c, enemy->x) : 0;
}

int32_t enemyYValue(const Contestant& c) {
    const UiObject* enemy = enemyOf(c);
    return enemy ? contestantViewIndex(c, enemy->y) : 0;
}

int32_t enemyX(VirtualMachine& m, void* user) {
    m.setResult(enemyXValue(of(user)));
    return 1;
}

int32_t enemyY(VirtualMachine& m, void* user) {
    m.setResult(enemyYValue(of(user)));
    return 1;
}

int32_t myX(VirtualMachine& m, void* user) {
    const Contestant& c = of(user);
    m.setResult(contestantViewIndex(c, c.unit->x));
    return 1;
}

int32_t myY(VirtualMachine& m, void* user) {
    const Contestant& c = of(user);
    m.setResult(contestantViewIndex(c, c.unit->y));
    return 1;
}

// Map's answer for the program's (x, y): 1 free, 2 its own, 0 the enemy's or a wall.
int32_t mapValue(const Contestant& c, int32_t x, int32_t y) {
    if (c.side == 2) {
        x = 15 - x;
        y = 15 - y;
    }
    const int32_t value = contestantTile(c, x, y);
    return value == TileEmpty ? 1 : value == c.side ? 2 : 0;
}

// R1 when it holds a block to give back first, out of line: Map's own way then needs no saved
// registers.
__attribute__((noinline)) int32_t answerAfterRelease(VirtualMachine& m, int32_t value) {
    m.setResult(value);
    return 1;
}

int32_t map(VirtualMachine& m, void* user) {
    const Contestant& c = of(user);
    int32_t x = 0;
    int32_t y = 0;
    if (!m.argumentInts(x, y)) return 0;
    const int32_t answer = mapValue(c, x, y);
    // argumentInts found the calling thread.
    ValueCell& r1 = m.threads[m.current].registers[1];
    if (r1.type >= CellString) return answerAfterRelease(m, answer);
    r1.type = CellInteger;
    r1.i = answer;
    return 1;
}

int32_t fire(VirtualMachine& m, void* user) {
    Contestant& c = of(user);
    UiObject* unit = c.unit;
    World& w = *c.world;
    UiObject* bullet = createBullet(w, unit->x, unit->y, c.dx * bulletSpeed, c.dy * bulletSpeed,
                                    c.side == 1 ? sideColor1 : sideColor2, c.side == 1 ? 2u : 1u);
    // Without room the shot is left out; the unit still stops and waits.
    if (bullet && !w.add(bullet)) {
        UiObject::destroy(bullet);
        bullet = nullptr;
    }
    if (bullet && c.log) c.log->add(BattleEventShot, c.side);
    c.vx = 0;
    c.vy = 0;
    c.fireClock = 0;
    battleFireEffect(c.audio);
    m.sleep(hostPause);
    return 1;
}

int32_t rand(VirtualMachine& m, void* user) {
    m.setResult(contestantRand(of(user)));
    return 1;
}

// The short ways (HostAnswer) of the hosts that only read their arguments and answer.
bool enemyXAnswer(const ValueCell*, int64_t, void* user, int32_t& answer) {
    answer = enemyXValue(of(user));
    return true;
}
bool enemyYAnswer(const ValueCell*, int64_t, void* user, int32_t& answer) {
    answer = enemyYValue(of(user));
    return true;
}
bool myXAnswer(const ValueCell*, int64_t, void* user, int32_t& answer) {
    const Contestant& c = of(user);
    answer = contestantViewIndex(c, c.unit->x);
    return true;
}
bool myYAnswer(const ValueCell*, int64_t, void* user, int32_t& answer) {
    const Contestant& c = of(user);
    answer = contestantViewIndex(c, c.unit->y);
    return true;
}
// Both arguments integers, as argumentInts asks.
bool mapAnswer(const ValueCell* args, int64_t count, void* user, int32_t& answer) {
    if (count < 2 || (args[0].type | args[1].type) != CellInteger) return false;
    answer = mapValue(of(user), args[0].i, args[1].i);
    return true;
}
bool randAnswer(const ValueCell*, int64_t, void* user, int32_t& answer) {
    answer = contestantRand(of(user));
    return true;
}

const HostFunction hostFunctions[contestantHostCount] = {
    moveLeft, moveRight, moveUp, moveDown, enemyX, enemyY, myX, myY, map, fire, rand,
};
const HostAnswer hostAnswers[contestantHostCount] = {
    nullptr,   nullptr,   nullptr,   nullptr,   enemyXAnswer, enemyYAnswer,
    myXAnswer, myYAnswer, mapAnswer, nullptr,   randAnswer,
};

}  // namespace

void registerContestantHosts(VirtualMachine& machine, UiObject* unit) {
    for (int32_t k = 0; k < contestantHostCount; ++k) {
        machine.registerAnswerHost(contestantHostNames[k], hostFunctions[k], hostAnswers[k], unit);
    }
}
