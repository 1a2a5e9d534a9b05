// The battle's kept figures and lazy work against the plain computation they replace: the
// painted counts the units keep as they paint must equal a count over the whole map after
// every advance; a battle whose block is zeroed only as its pool reaches it, and one whose
// units skip the paint step where they already painted, must play step for step as the plain
// battle, in random battles (random walkers that also fire, and the sample bots, with random
// seeds).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle_test_support.h"
#include "ui/ui_object.h"

namespace {

using namespace battletest;

// Moves, fires and looks at the map at random; its seed makes each battle different.
const char* const randomWalker =
    "export void main() {\n"
    "    int r;\n"
    "    r = Rand() % 6;\n"
    "    if (r == 0) MoveLeft();\n"
    "    if (r == 1) MoveRight();\n"
    "    if (r == 2) MoveUp();\n"
    "    if (r == 3) MoveDown();\n"
    "    if (r == 4) Fire();\n"
    "    if (r == 5) { if (Map(MyX() + 1, MyY()) == 1) MoveRight(); else MoveDown(); }\n"
    "}\n";

TEST(BattleFastPaths, KeptPaintedCountsEqualACountOverTheMap) {
    std::vector<std::string> sources;
    for (const std::string& bot : sampleBots()) {
        sources.push_back(readText(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + bot + ".qs"));
    }
    sources.push_back(program(randomWalker));
    uint32_t random = 977;
    auto next = [&random]() {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    BattleOwner owner;
    Battle battle;
    ASSERT_TRUE(battle.create(&owner.pool, nullptr, nullptr));
    int advances = 0;
    int painted = 0;
    for (int round = 0; round < 24; ++round) {
        // The random walker on at least one side, against anything.
        const size_t a = round % 2 == 0 ? sources.size() - 1 : next() % sources.size();
        const size_t b = round % 2 == 1 ? sources.size() - 1 : next() % sources.size();
        RecordPtr major = sourceRecord(sources[a], next());
        RecordPtr opponent = sourceRecord(sources[b], next());
        ASSERT_TRUE(battle.start(*major, *opponent));
        int32_t one = -1;
        int32_t two = -1;
        battle.recountPainted(one, two);
        EXPECT_EQ(one, 0);
        EXPECT_EQ(two, 0);
        while (!battle.finished) {
            battle.advance(battleStep);
            ++advances;
            battle.recountPainted(one, two);
            ASSERT_EQ(battle.painted1, one) << "round " << round << " advance " << advances;
            ASSERT_EQ(battle.painted2, two) << "round " << round << " advance " << advances;
        }
        painted += battle.painted1 + battle.painted2;
    }
    battle.destroy();
    EXPECT_GT(advances, 10000) << "long battles among them";
    EXPECT_GT(painted, 24 * 10) << "the units paint";
}

// The state a step leaves that the rules give: map, counts, time, result, every object's
// position, the units' motion, life and generator, and the programs' global cells.
void expectSameState(const Battle& a, const Battle& b, int round, int advance) {
    SCOPED_TRACE("round " + std::to_string(round) + " advance " + std::to_string(advance));
    ASSERT_EQ(a.finished, b.finished);
    ASSERT_EQ(a.result, b.result);
    ASSERT_EQ(a.timeLeft, b.timeLeft);
    ASSERT_EQ(a.painted1, b.painted1);
    ASSERT_EQ(a.painted2, b.painted2);
    ASSERT_EQ(std::memcmp(a.tiles(), b.tiles(), 256 * sizeof(int32_t)), 0);
    ASSERT_EQ(a.world.slotCount, b.world.slotCount);
    ASSERT_EQ(a.world.liveCount, b.world.liveCount);
    ASSERT_EQ(a.world.pendingCount, b.world.pendingCount);
    for (int32_t s = 0; s < a.world.slotCount; ++s) {
        const UiObject* x = a.world.slots[s].object;
        const UiObject* y = b.world.slots[s].object;
        ASSERT_EQ(x == nullptr, y == nullptr) << "slot " << s;
        if (!x) continue;
        ASSERT_EQ(x->x, y->x) << "slot " << s;
        ASSERT_EQ(x->y, y->y) << "slot " << s;
        ASSERT_EQ(x->update, y->update) << "slot " << s;
    }
    for (int side = 1; side <= 2; ++side) {
        const Contestant* c = a.contestant(side);
        const Contestant* d = b.contestant(side);
        ASSERT_EQ(c == nullptr, d == nullptr);
        if (!c) continue;
        ASSERT_EQ(c->vx, d->vx);
        ASSERT_EQ(c->vy, d->vy);
        ASSERT_EQ(c->dead, d->dead);
        ASSERT_EQ(c->randomState, d->randomState);
        ASSERT_EQ(c->machine.halted, d->machine.halted);
        ASSERT_EQ(c->machine.globalCells, d->machine.globalCells);
        for (int32_t k = 0; k < c->machine.globalCells; ++k) {
            ASSERT_EQ(c->machine.cells[k].type, d->machine.cells[k].type) << "cell " << k;
            ASSERT_EQ(c->machine.cells[k].i, d->machine.cells[k].i) << "cell " << k;
        }
    }
}

TEST(BattleFastPaths, ABlockZeroedAsItIsReachedPlaysAsOneZeroedWhole) {
    std::vector<std::string> sources;
    for (const std::string& bot : sampleBots()) {
        sources.push_back(readText(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + bot + ".qs"));
    }
    sources.push_back(program(randomWalker));
    // The lazy battle's owner memory is full of old bytes; the other's block is zeroed whole
    // after creation, as a battle's block used to be.
    BattleOwner dirty;
    MemoryPool::releaseRegion(dirty.region.data(), static_cast<uint32_t>(dirty.region.size()));
    std::memset(dirty.region.data(), 0xA5, dirty.region.size());
    dirty.pool.create(dirty.region.data(), static_cast<uint32_t>(dirty.region.size()));
    BattleOwner clean;
    Battle lazy;
    Battle whole;
    ASSERT_TRUE(lazy.create(&dirty.pool, nullptr, nullptr));
    ASSERT_TRUE(whole.create(&clean.pool, nullptr, nullptr));
    MemoryPool::releaseRegion(whole.block, battlePoolSize);
    std::memset(whole.block, 0, battlePoolSize);
    uint32_t random = 4242;
    auto next = [&random]() {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    int bullets = 0;
    int deaths = 0;
    // Both battles are started again and again, as the battle page does with its one battle.
    for (int round = 0; round < 16; ++round) {
        const size_t a = round % 2 == 0 ? sources.size() - 1 : next() % sources.size();
        const size_t b = round % 2 == 1 ? sources.size() - 1 : next() % sources.size();
        RecordPtr major = sourceRecord(sources[a], next());
        RecordPtr opponent = sourceRecord(sources[b], next());
        ASSERT_TRUE(lazy.start(*major, *opponent));
        ASSERT_TRUE(whole.start(*major, *opponent));
        int advance = 0;
        expectSameState(lazy, whole, round, advance);
        while (!lazy.finished || !whole.finished) {
            lazy.advance(battleStep);
            whole.advance(battleStep);
            ++advance;
            // Nothing beyond the fresh edge was handed out.
            ASSERT_LE(lazy.pool.top, lazy.fresh);
            bullets = std::max(bullets, lazy.world.liveCount - 3);
            expectSameState(lazy, whole, round, advance);
            if (HasFatalFailure()) return;
        }
        deaths += lazy.unitDead(1) + lazy.unitDead(2);
    }
    // The point of it: the 2 MiB of each machine and a little more were ever zeroed.
    EXPECT_LT(lazy.fresh - lazy.block, 2 * contestantPoolSize + 0x40000);
    lazy.destroy();
    whole.destroy();
    EXPECT_GT(bullets, 1) << "bullets flew";
    EXPECT_GT(deaths, 0) << "and hit";
}

TEST(BattleFastPaths, UnitsThatSkipRepaintingPlayAsUnitsThatPaintEveryStep) {
    std::vector<std::string> sources;
    for (const std::string& bot : sampleBots()) {
        sources.push_back(readText(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + bot + ".qs"));
    }
    sources.push_back(program(randomWalker));
    uint32_t random = 31337;
    auto next = [&random]() {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    int stillSteps = 0;
    for (int round = 0; round < 12; ++round) {
        const size_t a = round % 2 == 0 ? sources.size() - 1 : next() % sources.size();
        const size_t b = round % 2 == 1 ? sources.size() - 1 : next() % sources.size();
        RecordPtr major = sourceRecord(sources[a], next());
        RecordPtr opponent = sourceRecord(sources[b], next());
        StartedBattle fast(*major, *opponent);
        StartedBattle plain(*major, *opponent);
        int advance = 0;
        while (!fast.battle.finished || !plain.battle.finished) {
            // The plain battle's units have never painted as far as they know: every step
            // looks at the map.
            for (int side = 1; side <= 2; ++side) {
                if (Contestant* c = plain.battle.contestant(side)) c->paintChecked = 0;
            }
            const float x = fast.battle.unitX(1);
            const float y = fast.battle.unitY(1);
            fast.steps(1);
            plain.steps(1);
            ++advance;
            stillSteps += fast.battle.unitX(1) == x && fast.battle.unitY(1) == y;
            expectSameState(fast.battle, plain.battle, round, advance);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(stillSteps, 1000) << "units stood still for many steps";
}

}  // namespace
