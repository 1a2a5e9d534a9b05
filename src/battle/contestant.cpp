// Contestant: creating a unit from a program record, running its program every step, moving,
// blocking and painting, the unit's drawing and its death.

#include "battle/contestant.h"

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_effects.h"
#include "battle/battle_log.h"
#include "battle/world.h"
#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "ui/ui_object.h"

namespace {

constexpr Color haltedOverlay = 0x400000FFu;

Color sideColor(int32_t side) {
    return side == 1 ? sideColor1 : sideColor2;
}

bool tileBlocks(const Contestant& c, double px, double py) {
    const int32_t value = contestantTile(c, static_cast<int32_t>(px / battleTileSize),
                                         static_cast<int32_t>(py / battleTileSize));
    return value != TileEmpty && value != c.side;
}

void unitRender(Surface& surface, UiObject* unit, uint32_t elapsed) {
    Contestant& c = *static_cast<Contestant*>(unit->data);
    if (c.dead) return;
    const float x = unit->x;
    const float y = unit->y;
    const Color color = sideColor(c.side);

    // The firing ring grows and fades for half a second after creation and after every shot.
    c.fireClock += elapsed;
    if (c.fireClock < 500) {
        const float v = static_cast<float>(c.fireClock) / 500.0f;
        const uint32_t alpha = static_cast<uint32_t>((1.0f - v) * 255.0f);
        const float half = (2 * v + 1) * 24;
        const int32_t border = static_cast<int32_t>((2 * v + 1) * 2);
        frameRect(surface, static_cast<int32_t>(x - half), static_cast<int32_t>(y - half),
                  static_cast<int32_t>(x + half), static_cast<int32_t>(y + half), border,
                  withAlpha(color, alpha));
    }

    // The program's picture, pixel by pixel.
    const int32_t left = static_cast<int32_t>(x - 24);
    const int32_t top = static_cast<int32_t>(y - 24);
    const uint8_t* picture = c.program.picture();
    for (int32_t j = 0; j < static_cast<int32_t>(recordPictureSide); ++j) {
        for (int32_t i = 0; i < static_cast<int32_t>(recordPictureSide); ++i) {
            const uint8_t* p = picture + 4 * (j * static_cast<int32_t>(recordPictureSide) + i);
            surface.plot(left + i, top + j, makeColor(p[0], p[1], p[2], p[3]));
        }
    }

    // A program that stopped is marked in the corner of the view.
    if (c.machine.halted || (c.machine.threadCount > 0 && c.machine.threads[0].paused)) {
        for (int32_t j = 0; j < 48; ++j) {
            for (int32_t i = 0; i < 48; ++i) surface.plot(i, j, haltedOverlay);
        }
    }

    // The pulsing border.
    c.pulseClock = (c.pulseClock + elapsed) % 2000;
    const uint32_t pulse = static_cast<uint32_t>(
        std::abs(1000 - static_cast<int32_t>(c.pulseClock)) / 1000.0f * 255.0f);
    const Color band = withAlpha(color, pulse);
    const int32_t bl = static_cast<int32_t>(x - unit->width / 2);
    const int32_t bt = static_cast<int32_t>(y - unit->height / 2);
    const int32_t br = static_cast<int32_t>(x + unit->width / 2);
    const int32_t bb = static_cast<int32_t>(y + unit->height / 2);
    fillRect(surface, bl, bt, br, bt + 1, band);
    fillRect(surface, bl, bb - 1, br, bb, band);
    fillRect(surface, bl, bt + 3, bl + 1, bb - 3, band);
    fillRect(surface, br - 1, bt + 3, br, bb - 3, band);

    // The program's name above the unit, kept inside the map: moved in from the side edges,
    // and below the unit in the top row.
    const RecordText name = c.program.name();
    const TextSize size = measureText(c.font, name.text);
    int32_t labelX = static_cast<int32_t>(x);
    if (labelX - size.width / 2 < 1) labelX = 1 + size.width / 2;
    if (labelX + (size.width + 1) / 2 > battleMapPixels - 2) {
        labelX = battleMapPixels - 2 - (size.width + 1) / 2;
    }
    const int32_t above = static_cast<int32_t>(y - unit->height / 2) - 2;
    if (above - size.height >= 0) {
        drawText(surface, c.font, labelX, above, alignBottomCentre, name.text, color);
    } else {
        drawText(surface, c.font, labelX, static_cast<int32_t>(y + unit->height / 2) + 2,
                 alignTopCentre, name.text, color);
    }
}

void unitFree(UiObject* unit) {
    static_cast<Contestant*>(unit->data)->machine.release();
}

// The death handler: a bullet forwarded its hit, or the two units touched.
void unitCollision(UiObject* unit, UiEvent event, void*) {
    Contestant& c = *static_cast<Contestant*>(unit->data);
    if (c.dead) return;
    c.dead = 1;
    if (c.log) {
        // The event names what hit the unit: the enemy unit itself, or a bullet.
        auto* other = static_cast<UiObject*>(const_cast<void*>(event.pointer()));
        c.log->add(contestantOf(other) ? BattleEventCollision : BattleEventHit, c.side);
    }
    battleDeathEffect(*c.world, c.audio, c.side, unit->x, unit->y);
}

// Keeps the first words of a runtime error (the instruction's own message comes before the
// general "Virtual Machine runtime error").
void keepHaltMessage(VirtualMachine& machine, const char* text) {
    auto* c = static_cast<Contestant*>(machine.reportUser);
    if (!c || c->haltMessage[0] || !text) return;
    size_t n = 0;
    while (text[n] && n < sizeof c->haltMessage - 1) {
        c->haltMessage[n] = text[n];
        ++n;
    }
    c->haltMessage[n] = 0;
    c->haltIp = machine.threadCount > 0 ? machine.threads[machine.current].ip : -1;
}

}  // namespace

int32_t contestantChargedLastSecond(const Contestant& c) {
    int32_t sum = 0;
    for (int32_t used : c.charged) sum += used;
    return sum;
}

const char* const contestantHostNames[contestantHostCount] = {
    "MoveLeft", "MoveRight", "MoveUp", "MoveDown", "EnemyX", "EnemyY",
    "MyX",      "MyY",       "Map",    "Fire",     "Rand",
};

int32_t contestantRand(Contestant& c) {
    c.randomState = (c.randomState * 314159269u + 453806245u) % 0x80000000u;
    return static_cast<int32_t>((c.randomState / 10) % 10001);
}

UiObject* createContestant(MemoryPool* pool, BattleAudio* audio, float x, float y, World* world,
                           int32_t side, const ProgramRecord& program, UiObject* mapObject,
                           const FontModule* font) {
    UiObject* unit =
        UiObject::createWith(pool, nullptr, x, y, unitDepth, unitSize, unitSize, UiPlainKind,
                             contestantUpdate, unitRender, unitFree, nullptr, sizeof(Contestant));
    if (!unit) return nullptr;
    Contestant& c = *static_cast<Contestant*>(unit->data);
    c.world = world;
    c.pool = pool;
    c.side = side;
    c.font = font;
    c.mapObject = mapObject;
    c.tiles = mapObject ? static_cast<int32_t*>(mapObject->data) : nullptr;
    c.audio = audio;
    c.unit = unit;
    std::memcpy(&c.program, &program, sizeof(ProgramRecord));

    // The image field holds at most 32,768 bytes; a size field claiming more is a broken
    // record, not a reason to read past the field.
    const uint32_t size = c.program.imageSize();
    bool loaded = size <= recordImageField && c.machine.load(pool, c.program.image(), size);
    if (loaded && (c.machine.globalCells > 1024 || c.machine.stackCells > 256)) loaded = false;
    if (loaded) {
        registerContestantHosts(c.machine, unit);
        // _BOOT arrives with the program from anywhere; one that does not end in its budget
        // makes the program unplayable.
        if (c.machine.findExport("_BOOT") >= 0 && !c.machine.boot(bootBudget)) loaded = false;
    }
    if (!loaded) {
        UiObject::destroy(unit);
        return nullptr;
    }
    c.machine.start(0, "main");
    c.machine.report = keepHaltMessage;
    c.machine.reportUser = &c;
    unit->categoryMask = static_cast<uint32_t>(side);
    unit->impactMask = static_cast<uint32_t>(side == 1 ? 2 : 1);
    c.dx = side == 1 ? 1.0f : -1.0f;
    c.dy = 0;
    c.randomState = c.program.seed();
    if (!unit->addHandler(Collision, unitCollision, nullptr)) {
        UiObject::destroy(unit);
        return nullptr;
    }
    return unit;
}

void contestantRunProgram(Contestant& c, uint32_t elapsed) {
    VirtualMachine& m = c.machine;
    // Thread 0 is the one that runs main: while it is active nothing needs a look at the rest.
    bool anyActive = m.threadCount > 0 && m.threads[0].active != 0;
    for (int32_t t = 1; t < m.threadCount && !anyActive; ++t) anyActive = m.threads[t].active != 0;
    // A program whose main returned starts over.
    if (!anyActive) m.start(0, "main");
    m.tick(elapsed);
    c.charged[c.chargedAt] = m.lastTickCharged;
    c.chargedAt = c.chargedAt == 19 ? 0 : c.chargedAt + 1;
    if (m.threadCount > 0 && m.threads[0].sleep == 0) m.threads[0].sleep = hostPause;
    if (m.halted && c.log && !c.haltLogged) {
        c.haltLogged = 1;
        c.log->add(BattleEventHalt, c.side);
    }
}

void contestantUpdate(UiObject* unit, uint32_t elapsed) {
    Contestant& c = *static_cast<Contestant*>(unit->data);
    if (c.dead) return;
    contestantRunProgram(c, elapsed);

    const double x = unit->x;
    const double y = unit->y;
    if (c.vx < 0 && (x - unit->width / 2 < 0 || tileBlocks(c, x - 24 - 0.01, y))) c.vx = 0;
    if (c.vx > 0 && tileBlocks(c, x + 24 + 0.01, y)) c.vx = 0;
    if (c.vy < 0 && (y - unit->height / 2 < 0 || tileBlocks(c, x, y - 24 - 0.01))) c.vy = 0;
    if (c.vy > 0 && tileBlocks(c, x, y + 24 + 0.01)) c.vy = 0;

    // A still axis adds +0, which leaves every position but -0 as it is.
    const float a = static_cast<float>(elapsed);
    if (c.vx != 0 || std::signbit(unit->x)) unit->x += a * c.vx / 1000;
    if (c.vy != 0 || std::signbit(unit->y)) unit->y += a * c.vy / 1000;

    // Where the unit stood at its last paint the tile is no longer empty (only painting
    // writes the map, and never back to empty), so painting there again changes nothing.
    if (c.paintChecked && unit->x == c.paintX && unit->y == c.paintY) return;
    c.paintChecked = 1;
    c.paintX = unit->x;
    c.paintY = unit->y;
    const int32_t i = static_cast<int32_t>(unit->x / battleTileSize);
    const int32_t j = static_cast<int32_t>(unit->y / battleTileSize);
    if (static_cast<uint32_t>(i | j) < static_cast<uint32_t>(battleTiles) && c.tiles) {
        int32_t& tile = c.tiles[i * battleTiles + j];
        if (tile == TileEmpty) {
            tile = c.side;
            if (c.painted) ++*c.painted;
        }
    }
}
