// Battle rules played through compiled programs: the end rules, movement and blocking,
// bullets, deaths, failing programs, and the battle's life across starts.

#include "battle/battle.h"

#include <gtest/gtest.h>

#include "battle/battle_effects.h"
#include "battle/bullet.h"
#include "battle/contestant.h"
#include "battle_test_support.h"

namespace {

using namespace battletest;

const char* const idleLoop = "export void main() { while (1) { } }\n";

TEST(BattleRules, IdleUnitsTieOneToOneWhenTimeRunsOut) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    EXPECT_EQ(b.battle.finished, 0);
    b.finish();
    EXPECT_EQ(b.battle.result, BattleTie);
    EXPECT_EQ(b.battle.painted1, 1);
    EXPECT_EQ(b.battle.painted2, 1);
    EXPECT_EQ(b.battle.timePlayed(), 256000);
    EXPECT_EQ(b.battle.tiles()[0], TileSide1);
    EXPECT_EQ(b.battle.tiles()[255], TileSide2);
    EXPECT_FALSE(b.battle.unitDead(1));
    EXPECT_FALSE(b.battle.unitHalted(2));
}

TEST(BattleRules, WorldSlotsAreMapUnitTwoUnitOne) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    b.steps(1);
    EXPECT_EQ(b.battle.world.objectAt(0), b.battle.mapObject);
    EXPECT_EQ(b.battle.world.objectAt(1), b.battle.unit2);
    EXPECT_EQ(b.battle.world.objectAt(2), b.battle.unit1);
    EXPECT_FLOAT_EQ(b.battle.unitX(1), 24);
    EXPECT_FLOAT_EQ(b.battle.unitY(2), 744);
}

TEST(BattleRules, MorePaintedTilesWin) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    RecordPtr runner = sourceRecord(program("export void main() { MoveRight(); }\n"));
    StartedBattle b(*runner, *idle);
    b.finish();
    EXPECT_EQ(b.battle.result, BattleSide1);
    EXPECT_EQ(b.battle.painted1, 16) << "the runner crosses the whole top row";
    EXPECT_EQ(b.battle.painted2, 1);

    StartedBattle c(*idle, *runner);
    c.finish();
    EXPECT_EQ(c.battle.result, BattleSide2);
    EXPECT_EQ(c.battle.painted2, 16);
    // Side 2's "right" is the world's left: it paints the bottom row.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.battle.tiles()[i * 16 + 15], TileSide2) << i;
}

TEST(BattleRules, LeftEdgeTakesOneStepThenStops) {
    RecordPtr left = sourceRecord(program(
        "int n;\nexport void main() { if (n == 0) { n = 1; MoveLeft(); } else MoveDown(); }\n"));
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*left, *idle);
    b.steps(1);
    const float afterOne = b.battle.unitX(1);
    EXPECT_LT(afterOne, 24.0f);
    EXPECT_FLOAT_EQ(afterOne, 24.0f - 2.4f);
    b.steps(1);
    EXPECT_EQ(b.battle.unitX(1), afterOne) << "the edge test stops it";
    EXPECT_EQ(b.side(1).vx, 0.0f);
    b.steps(45);
    EXPECT_FLOAT_EQ(b.battle.unitX(1), 24.0f) << "the next move snapped it back";
    EXPECT_GT(b.battle.unitY(1), 24.0f);
}

TEST(BattleRules, EnemyTilesBlockAndMovesTakeOneSecondPerTile) {
    RecordPtr walker = sourceRecord(program("export void main() { MoveRight(); }\n"));
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*walker, *idle);
    b.steps(20);  // 20 steps of 2.4 pixels, the first one with the move
    EXPECT_NEAR(b.battle.unitX(1), 72.0f, 0.01f);
    EXPECT_EQ(b.battle.tiles()[1 * 16 + 0], TileSide1);
    // Paint a wall of side 2 ahead of the walker: it stops at the tile's edge.
    auto* tiles = static_cast<int32_t*>(b.battle.mapObject->data);
    tiles[3 * 16 + 0] = TileSide2;
    b.steps(60);
    EXPECT_NEAR(b.battle.unitX(1), 120.0f, 2.5f);
    EXPECT_EQ(tiles[3 * 16 + 0], TileSide2);
}

TEST(BattleRules, BulletLeavingTheMapIsRemovedPastTheFarLine) {
    // Face up (one step, then the edge stops it) and fire straight up, out of the map.
    RecordPtr shooter = sourceRecord(program(
        "int n;\nexport void main() { if (n == 0) { n = 1; MoveUp(); } else if (n == 1) { n = 2; "
        "Fire(); } }\n"));
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*shooter, *idle);
    int firstSeen = -1;
    int removedAt = -1;
    for (int step = 1; step <= 200 && removedAt < 0; ++step) {
        b.steps(1);
        const int bullets = b.extras();
        if (bullets == 1 && firstSeen < 0) firstSeen = step;
        if (firstSeen >= 0 && bullets == 0) removedAt = step;
    }
    ASSERT_GT(firstSeen, 0);
    ASSERT_GT(removedAt, 0);
    // From y about 21.6 up to below -512 at 7.2 pixels a step: about 75 steps, well before
    // the 8000 ms lifetime (160 steps).
    EXPECT_NEAR(removedAt - firstSeen, 75, 3);
    EXPECT_EQ(b.battle.finished, 0);
}

TEST(BattleRules, BulletFlyingOnTheMapLivesEightSeconds) {
    // Along the top row to the right: from x 24 it would pass 1280 only after 8.7 seconds.
    RecordPtr shooter =
        sourceRecord(program("int n;\nexport void main() { if (n == 0) { n = 1; "
                             "Fire(); } }\n"));
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*shooter, *idle);
    int alive = 0;
    for (int step = 0; step < 300; ++step) {
        b.steps(1);
        if (b.extras() == 1) ++alive;
    }
    EXPECT_EQ(alive, 160) << "8000 ms of age, then removed in the step that passes it";
}

TEST(BattleRules, ShotUnitDiesAndTheShooterWins) {
    // Side 1 stays in row 0 and fires right every second; side 2 walks down in its own view,
    // which is up the world's column 15, into the line of fire.
    RecordPtr gun = sourceRecord(program("export void main() { Fire(); }\n"));
    RecordPtr target = sourceRecord(program("export void main() { MoveDown(); }\n"));
    StartedBattle b(*gun, *target);
    b.finish();
    EXPECT_EQ(b.battle.result, BattleSide1);
    EXPECT_TRUE(b.battle.unitDead(2));
    EXPECT_FALSE(b.battle.unitDead(1));
    EXPECT_LT(b.battle.timePlayed(), 60000);
}

TEST(BattleRules, TouchingUnitsBothDieWithTwoExplosions) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    b.steps(1);
    // Put unit 2 beside unit 1, overlapping by a tenth of a pixel.
    b.battle.unit2->x = 24 + 47.8f;
    b.battle.unit2->y = 24;
    b.steps(1);
    EXPECT_EQ(b.battle.finished, 1);
    EXPECT_EQ(b.battle.result, BattleTie);
    EXPECT_TRUE(b.battle.unitDead(1));
    EXPECT_TRUE(b.battle.unitDead(2));
    // The explosions joined the world in the closing step.
    EXPECT_EQ(b.extras(), 2);
}

TEST(BattleRules, UnitsRacingIntoOneCornerTouchAndBothDie) {
    // Side 1 runs right along the top row; side 2 runs "down" in its own view, which is up
    // the world's right-hand column. They reach the top-right tile together, diagonally.
    RecordPtr right = sourceRecord(program("export void main() { MoveRight(); }\n"));
    RecordPtr down = sourceRecord(program("export void main() { MoveDown(); }\n"));
    StartedBattle b(*right, *down);
    b.finish();
    EXPECT_EQ(b.battle.result, BattleTie);
    EXPECT_TRUE(b.battle.unitDead(1));
    EXPECT_TRUE(b.battle.unitDead(2));
    EXPECT_EQ(b.battle.painted1, 15);
    EXPECT_EQ(b.battle.painted2, 15);
    EXPECT_EQ(b.battle.timePlayed(), 14050);
    EXPECT_EQ(b.extras(), 2) << "two explosions";
}

TEST(BattleRules, UnitsExactlyOneTileApartDoNotTouch) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    b.steps(1);
    b.battle.unit2->x = 24 + 47.9f;  // the edges touch: no overlap
    b.battle.unit2->y = 24;
    b.steps(2);
    EXPECT_EQ(b.battle.finished, 0);
}

TEST(BattleRules, FailingProgramsLoseWithoutAFight) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    RecordPtr broken = emptyRecord("broken");  // image size 0
    struct Case {
        const ProgramRecord* a;
        const ProgramRecord* b;
        int32_t result;
    };
    const Case cases[] = {
        {broken.get(), idle.get(), BattleSide2},
        {idle.get(), broken.get(), BattleSide1},
        {broken.get(), broken.get(), BattleTie},
    };
    for (const Case& c : cases) {
        StartedBattle b(*c.a, *c.b);
        EXPECT_EQ(b.battle.finished, 1);
        EXPECT_EQ(b.battle.result, c.result);
        EXPECT_EQ(b.battle.timePlayed(), 0);
        b.battle.advance(50);
        EXPECT_EQ(b.battle.painted1 + b.battle.painted2, 0) << "a finished battle stays";
    }
}

TEST(BattleRules, DeadUnitEndsTheBattleInTheSameAdvance) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    b.steps(10);
    b.battle.unit1->raise(UiEvent::withPointer(Collision, b.battle.unit2));
    b.steps(1);
    EXPECT_EQ(b.battle.result, BattleSide2);
    EXPECT_EQ(b.battle.timePlayed(), 500) << "the advance that saw the death is not counted";
}

TEST(BattleRules, TimeLeftFollowsTheElapsedTimeGiven) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*idle, *idle);
    b.battle.advance(30);  // no step yet
    EXPECT_EQ(b.battle.stepAccumulator, 30u);
    EXPECT_EQ(b.battle.timeLeft, 256000 - 30);
    EXPECT_EQ(b.battle.painted1, 0) << "no step has painted the start tile";
    b.battle.advance(30);
    EXPECT_EQ(b.battle.stepAccumulator, 10u);
    EXPECT_EQ(b.battle.painted1, 1);
    b.battle.advance(256000);
    EXPECT_EQ(b.battle.finished, 1);
    EXPECT_EQ(b.battle.timeLeft, 0);
}

// The view as the battle page draws it: a white surface, then the world.
struct View {
    std::vector<uint8_t> region = std::vector<uint8_t>(4 << 20);
    MemoryPool pool;
    Surface surface;
    View() {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        surface.create(&pool, 768, 768);
    }
    void draw(Battle& b, uint32_t elapsed) {
        surface.fillRaw(0, 0, 767, 767, 0xFFFFFFFFu);
        b.render(surface, elapsed);
    }
    Color at(int x, int y) const { return surface.pixel(x, y); }
};

TEST(BattleRender, MapTilesGridAndUnits) {
    RecordPtr runner = sourceRecord(program("export void main() { MoveRight(); }\n"));
    runner->picture()[4 * (10 * 48 + 10) + 0] = 0x12;  // one opaque picture pixel
    runner->picture()[4 * (10 * 48 + 10) + 3] = 0xFF;
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*runner, *idle);
    b.steps(40);  // two tiles painted behind the runner
    View view;
    view.draw(b.battle, 600);  // past the firing ring's half second
    EXPECT_EQ(view.at(200, 300), 0xFFFFFFFFu) << "an empty tile";
    EXPECT_EQ(view.at(48, 300), 0xFF000000u) << "a grid line";
    EXPECT_EQ(view.at(300, 0), 0xFF000000u);
    // Side 1's tile (0, 0) is white with a quarter of red over it.
    const Color painted = view.at(30, 40);
    EXPECT_EQ(colorRed(painted), 255u);
    EXPECT_LT(colorGreen(painted), 255u);
    EXPECT_GT(colorGreen(painted), 150u);
    // The picture's pixel sits at the unit's top-left plus (10, 10).
    const int left = static_cast<int>(b.battle.unitX(1) - 24);
    EXPECT_EQ(view.at(left + 10, 10), makeColor(0x12, 0, 0, 255));
    // Side 2's label above its unit in its colour: some pixel there is blue.
    bool blue = false;
    for (int y = 700; y < 720; ++y) {
        for (int x = 720; x < 768; ++x) {
            const Color c = view.at(x, y);
            blue = blue || (colorBlue(c) > 200 && colorRed(c) < 100);
        }
    }
    EXPECT_TRUE(blue);
    const Color corner = view.at(3, 3);
    b.side(1).machine.halt();
    view.draw(b.battle, 20);
    EXPECT_NE(view.at(3, 3), corner) << "a halted program marks the view's corner";
}

TEST(BattleRender, ABulletDrawsItsTrail) {
    RecordPtr gun =
        sourceRecord(program("int n;\nexport void main() { if (n == 0) { n = 1; "
                             "Fire(); } }\n"));
    RecordPtr idle = sourceRecord(program(idleLoop));
    StartedBattle b(*gun, *idle);
    b.steps(30);
    View view;
    view.draw(b.battle, 600);
    // The head of the trail is a red disc on row 0, ahead of the unit.
    const Color head = view.at(static_cast<int>(24 + 29 * 7.2f), 24);
    EXPECT_GT(colorRed(head), 200u);
    EXPECT_LT(colorBlue(head), 200u);
}

TEST(BattleLife, StartAgainForgetsThePreviousBattle) {
    RecordPtr walker = sourceRecord(program("export void main() { MoveRight(); }\n"));
    BattleOwner owner;
    Battle battle;
    ASSERT_TRUE(battle.create(&owner.pool, nullptr, nullptr));
    EXPECT_EQ(battle.finished, 1);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(battle.start(*walker, *walker));
        for (int k = 0; k < 200; ++k) battle.advance(50);
        EXPECT_EQ(battle.painted1, 11) << round;
        EXPECT_EQ(battle.painted2, 11) << round;
    }
    battle.destroy();
    EXPECT_EQ(owner.pool.liveCount, 0u);
}

TEST(BattleLife, HeadlessRunGivesTheBlockBack) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    RecordPtr runner = sourceRecord(program("export void main() { MoveRight(); }\n"));
    BattleOwner owner;
    const uint32_t before = owner.pool.freeSize;
    EXPECT_EQ(runHeadlessBattle(&owner.pool, *runner, *idle), BattleSide1);
    EXPECT_EQ(owner.pool.liveCount, 0u);
    EXPECT_EQ(owner.pool.freeSize, before);
    const BattleOutcome o = playHeadlessBattle(&owner.pool, *idle, *runner);
    EXPECT_EQ(o.result, BattleSide2);
    EXPECT_EQ(o.painted1, 1);
    EXPECT_EQ(o.painted2, 16);
    EXPECT_EQ(o.timePlayed, 256000);

    std::vector<uint8_t> small(battlePoolSize / 2);
    MemoryPool tooSmall;
    tooSmall.create(small.data(), static_cast<uint32_t>(small.size()));
    EXPECT_EQ(runHeadlessBattle(&tooSmall, *idle, *idle), BattleNone);
}

}  // namespace
