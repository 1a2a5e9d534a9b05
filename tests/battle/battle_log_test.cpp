/*
 * Plays pairs of compiled programs and compares the battle's log with what happened: the reason
 * and step of the end, the events, and the shot and hit counters, which are indexed by side from
 * 1. Records built from source text go to StartedBattle, which creates and starts the battle; a
 * test then steps it to its end or for a fixed number of steps and reads the log from the battle
 * itself.
 */
#include "battle/battle_log.h"

#include <gtest/gtest.h>

#include "battle/battle_test_support.h"

namespace {

using namespace battletest;

const char* const idle = "export void main() { while (1) { } }\n";

// Every way a battle ends, with the log's reason, events and counts.
TEST(BattleLogTest, EveryWayABattleEndsIsNamed) {
    struct Case {
        const char* name;
        std::string a, b;
        int32_t reason;
        int32_t result;
    };
    // Fire along the top row hits a unit climbing the right-hand column; a runner on that row
    // meets it in the corner instead, where both die and the result is a tie.
    const Case cases[] = {
        {"shot", program("export void main() { Fire(); }\n"),
         program("export void main() { MoveDown(); }\n"), BattleEndShot, BattleSide1},
        {"collision", program("export void main() { MoveRight(); }\n"),
         program("export void main() { MoveDown(); }\n"), BattleEndCollision, BattleTie},
        {"time up", program(idle), program(idle), BattleEndTimeUp, BattleTie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr a = sourceRecord(c.a);
        RecordPtr b = sourceRecord(c.b);
        StartedBattle battle(*a, *b);
        battle.finish();
        const BattleLog& log = battle.battle.log;
        EXPECT_EQ(battle.battle.result, c.result);
        EXPECT_EQ(log.endReason, c.reason);
        // endStep counts steps while timePlayed is in milliseconds: at 50 ms a step, an idle
        // battle of 256000 ms ends at step 5120.
        EXPECT_EQ(log.endStep * static_cast<int32_t>(battleStep), battle.battle.timePlayed());
        if (c.reason == BattleEndShot) {
            const BattleEvent* hit = log.find(BattleEventHit, 0);
            ASSERT_NE(hit, nullptr);
            // The event carries the side that was hit, while the hit counter below belongs to the
            // shooter. Side 0 in the call to find does not restrict the search to one side.
            EXPECT_EQ(hit->side, 2);
            EXPECT_EQ(hit->step, log.endStep);
            EXPECT_EQ(log.hits[1], 1);
            EXPECT_GE(log.shots[1], 1);
            EXPECT_EQ(log.shots[2], 0);
        }
        if (c.reason == BattleEndCollision) {
            EXPECT_NE(log.find(BattleEventCollision, 1), nullptr);
            EXPECT_NE(log.find(BattleEventCollision, 2), nullptr);
            EXPECT_EQ(log.find(BattleEventHit, 0), nullptr);
        }
    }
}

// The shots in the log are the bullets the battle made, at the steps they entered the world.
TEST(BattleLogTest, ShotsAreLoggedAtTheStepTheBulletAppears) {
    RecordPtr gun = sourceRecord(program("export void main() { Fire(); }\n"));
    RecordPtr still = sourceRecord(program(idle));
    StartedBattle b(*gun, *still);
    int32_t seenShots = 0;
    int32_t bulletsBefore = 0;
    for (int k = 0; k < 200 && !b.battle.finished; ++k) {
        const int32_t logged = b.battle.log.shots[1];
        b.steps(1);
        if (b.battle.log.shots[1] > logged) {
            ++seenShots;
            // Stepping one at a time makes the newest entry the shot just counted. Two shots in
            // one step would leave seenShots short of the log's total.
            const BattleEvent& e = b.battle.log.events[b.battle.log.count - 1];
            EXPECT_EQ(e.kind, BattleEventShot);
            EXPECT_EQ(e.side, 1);
            EXPECT_EQ(e.step, k);
        }
        bulletsBefore = b.extras();
    }
    EXPECT_EQ(seenShots, b.battle.log.shots[1]);
    // 200 steps are ten seconds, room for five shots at this pace, so asking for four leaves a
    // margin.
    EXPECT_GE(seenShots, 4)
        << "a shot every two seconds (the Fire pause, then the restart of main)";
    EXPECT_GT(bulletsBefore, 0);
}

TEST(BattleLogTest, AHaltedProgramIsLoggedOnceAndAMissingOneEndsAtOnce) {
    RecordPtr divides = sourceRecord(program("export void main() { int z; z = 0; z = 1 / z; }\n"));
    RecordPtr still = sourceRecord(program(idle));
    StartedBattle b(*divides, *still);
    // The division fails in the first step; the other 99 steps would show up a halt that is logged
    // again.
    b.steps(100);
    ASSERT_TRUE(b.battle.unitHalted(1));
    int halts = 0;
    for (int32_t k = 0; k < b.battle.log.count; ++k) {
        halts += b.battle.log.events[k].kind == BattleEventHalt;
    }
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(b.battle.log.find(BattleEventHalt, 1)->step, 0);

    RecordPtr broken = emptyRecord("broken");
    StartedBattle none(*broken, *still);
    EXPECT_EQ(none.battle.log.endReason, BattleEndNoProgram);
    EXPECT_EQ(none.battle.log.count, 0) << "a new start forgets the previous battle's log";
}

}  // namespace
