// Contestants: what the host functions tell each side, Rand, the scheduling of a program
// (one tick per step, the one-second pause, a returning main), and hostile programs, each
// played in a real battle.

#include "battle/contestant.h"

#include <gtest/gtest.h>

#include <string>

#include "battle/battle.h"
#include "battle_test_support.h"
#include "runtime/random_state.h"
#include "script/machine/bytecode_image.h"

namespace {

using namespace battletest;

const char* const idleLoop = "export void main() { while (1) { } }\n";

// Side s runs the program, the other side idles; the battle is stepped n times.
struct Played {
    RecordPtr program;
    // The qualified name is needed because the member called program hides the helper function.
    // Both records are declared before the battle, so they are destroyed after it.
    RecordPtr idle = sourceRecord(battletest::program(idleLoop));
    std::unique_ptr<StartedBattle> battle;
    Played(const std::string& body, int side, int steps, uint32_t seed = 0) {
        program = sourceRecord(battletest::program(body), seed);
        // The order of the arguments decides the side. Building the battle on the heap lets the
        // constructor choose that order after the program has been compiled.
        battle = side == 1 ? std::make_unique<StartedBattle>(*program, *idle)
                           : std::make_unique<StartedBattle>(*idle, *program);
        battle->steps(steps);
    }
    // Cells follow the order in which the script declares its globals, so adding or moving a
    // declaration in a test's body shifts the indexes its checks use.
    int32_t global(int side, int k) { return battle->global(side, k); }
};

TEST(ContestantHosts, MapOnTheFirstRunAndAfter) {
    // The first run sees the start tile still empty; it is painted at the end of that step.
    const std::string body =
        "int first; int later; int left; int right; int below; int n;\n"
        "export void main() { if (n == 0) { first = Map(0, 0); left = Map(-1, 0);\n"
        "right = Map(16, 0); below = Map(0, 16); } else later = Map(0, 0); n = n + 1; }\n";
    // Side 2 sees the map turned around, so the same script coordinates must give both sides the
    // same answers. Column 16 and row 16 lie one past the 16 by 16 map.
    for (int side : {1, 2}) {
        Played p(body, side, 60);
        EXPECT_EQ(p.global(side, 0), 1) << side;
        EXPECT_EQ(p.global(side, 1), 2) << side;
        EXPECT_EQ(p.global(side, 2), 0) << side;
        EXPECT_EQ(p.global(side, 3), 0) << side;
        EXPECT_EQ(p.global(side, 4), 0) << side;
        // Main runs at steps 1, 21 and 41 of the 60, so n reaches 3; a value of at least 2 proves
        // that the later branch ran.
        EXPECT_GE(p.global(side, 5), 2) << side;
    }
}

TEST(ContestantHosts, MapTellsFreeOwnAndEnemyTiles) {
    // The tiles are read on the second run, since at the first one the start tiles are not painted
    // yet. In either view the enemy starts at (15, 15).
    const std::string body =
        "int own; int enemy; int free; int n;\n"
        "export void main() { if (n == 1) { own = Map(0, 0); enemy = Map(15, 15); free = Map(3, "
        "3); } n = n + 1; }\n";
    for (int side : {1, 2}) {
        Played p(body, side, 60);
        EXPECT_EQ(p.global(side, 0), 2) << side;
        // An enemy tile gives 0, the same answer as a place off the map, so a script sees both
        // simply as blocked.
        EXPECT_EQ(p.global(side, 1), 0) << side;
        EXPECT_EQ(p.global(side, 2), 1) << side;
    }
}

TEST(ContestantHosts, EachSideSeesItselfAtTheOrigin) {
    const std::string body =
        "int x; int y; int ex; int ey;\n"
        "export void main() { x = MyX(); y = MyY(); ex = EnemyX(); ey = EnemyY(); }\n";
    for (int side : {1, 2}) {
        Played p(body, side, 1);
        EXPECT_EQ(p.global(side, 0), 0) << side;
        EXPECT_EQ(p.global(side, 1), 0) << side;
        // The units start in opposite corners, world tiles (0, 0) and (15, 15). For side 2 the
        // view turns a world tile x into 15 - x, which puts its own unit at 0 and the enemy at 15.
        EXPECT_EQ(p.global(side, 2), 15) << side;
        EXPECT_EQ(p.global(side, 3), 15) << side;
    }
}

TEST(ContestantHosts, MovesAreTurnedForSideTwo) {
    struct Case {
        const char* move;
        float vx1, vy1;  // side 1's velocity; side 2's is the opposite
    };
    const Case cases[] = {
        {"MoveLeft", -48, 0}, {"MoveRight", 48, 0}, {"MoveUp", 0, -48}, {"MoveDown", 0, 48}};
    for (const Case& c : cases) {
        const std::string body = std::string("export void main() { ") + c.move + "(); }\n";
        Played one(body, 1, 1);
        // Speed is 48 pixels a second, one tile, so dividing by 48 leaves a direction of -1, 0 or
        // 1.
        Contestant& a = one.battle->side(1);
        // The map edge may already have stopped a move toward it; the facing stays.
        EXPECT_EQ(a.dx, c.vx1 / 48) << c.move;
        EXPECT_EQ(a.dy, c.vy1 / 48) << c.move;
        Played two(body, 2, 1);
        Contestant& b = two.battle->side(2);
        // Negating a zero component gives -0.0, which still compares equal to 0.
        EXPECT_EQ(b.dx, -c.vx1 / 48) << c.move;
        EXPECT_EQ(b.dy, -c.vy1 / 48) << c.move;
        // Right and down lead away from the start corner in each side's own view, so the velocity
        // is still set after the step. Left and up run into the map edge, which may have cleared
        // it.
        if (c.vx1 > 0 || c.vy1 > 0) {
            EXPECT_EQ(a.vx, c.vx1) << c.move;
            EXPECT_EQ(a.vy, c.vy1) << c.move;
            EXPECT_EQ(b.vx, -c.vx1) << c.move;
            EXPECT_EQ(b.vy, -c.vy1) << c.move;
        }
    }
}

TEST(ContestantHosts, RandStartsAt6087ForSeedZero) {
    const std::string body =
        "int a; int b; int n;\n"
        "export void main() { if (n == 0) { a = Rand(); b = Rand(); } n = 1; }\n";
    Played one(body, 1, 1);
    Played two(body, 2, 1);
    // The literal pins the generator itself; the checks below take their expected values from
    // randomStep and would follow a change in it.
    EXPECT_EQ(one.global(1, 0), 6087);
    EXPECT_EQ(two.global(2, 0), 6087) << "the same seed gives the same sequence on each side";
    EXPECT_EQ(one.global(1, 1), two.global(2, 1));
    uint64_t state = randomStep(0);
    state = randomStep(state);
    // Rand advances the state once a call, so the second value comes from two steps. Dropping the
    // last decimal digit and taking the remainder by 10001 gives a result from 0 to 10000.
    EXPECT_EQ(one.global(1, 1), static_cast<int32_t>((state / 10) % 10001));
    // Another seed, another start.
    Played seeded(body, 1, 1, 12345);
    const uint64_t s1 = randomStep(12345);
    EXPECT_EQ(seeded.global(1, 0), static_cast<int32_t>((s1 / 10) % 10001));
}

TEST(ContestantScheduling, AReturningMainStartsAgain) {
    const std::string body = "int runs;\nexport void main() { runs = runs + 1; }\n";
    Played p(body, 1, 1);
    Contestant& c = p.battle->side(1);
    EXPECT_EQ(p.global(1, 0), 1);
    EXPECT_EQ(c.machine.threads[0].active, 0) << "main returned in the first step";
    // The pause is in milliseconds: 1000 is 20 steps of 50, which puts the second run at step 21.
    EXPECT_EQ(c.machine.threads[0].sleep, 1000u);
    p.battle->steps(1);
    EXPECT_EQ(c.machine.threads[0].active, 1) << "started again at the next step";
    // It then waits out the second before running: about one run every second.
    p.battle->steps(198);
    // The calls add up to 1 + 1 + 198 = 200 steps, and the tenth run falls at 1 + 9 * 20 = 181.
    EXPECT_EQ(p.global(1, 0), 10) << "runs at steps 1, 21, 41, ... 181";
}

TEST(ContestantScheduling, AnEndlessLoopGetsOneTickASecondAndNeverMoves) {
    const std::string body =
        "int count;\nexport void main() { while (1) { count = count + 1; } }\n";
    Played p(body, 1, 1);
    const int32_t perTick = p.global(1, 0);
    // The count for one tick is measured instead of fixed here. This lower bound keeps the
    // comparisons below from passing with zero on both sides.
    EXPECT_GT(perTick, 100);
    p.battle->steps(19);
    EXPECT_EQ(p.global(1, 0), perTick) << "paused for the rest of the second";
    // This is step 21, the first one after the pause, and the loop goes on from where its tick was
    // cut off.
    p.battle->steps(1);
    EXPECT_EQ(p.global(1, 0), 2 * perTick);
    p.battle->finish();
    EXPECT_EQ(p.battle->battle.painted1, 1);
    EXPECT_FLOAT_EQ(p.battle->battle.unitX(1), 24);
    EXPECT_FALSE(p.battle->battle.unitHalted(1));
}

TEST(ContestantScheduling, EveryMovePausesTheCallerOneSecond) {
    const std::string body =
        "int moves;\nexport void main() { while (1) { moves = moves + 1; "
        "MoveDown(); } }\n";
    Played p(body, 1, 100);  // five seconds
    // Moves start at steps 1, 21, 41, 61 and 81. Each covers 20 * 2.4 = 48 pixels, so the unit
    // paints five tiles besides its start tile.
    EXPECT_EQ(p.global(1, 0), 5);
    EXPECT_EQ(p.battle->battle.painted1, 6);
}

// Hostile programs: each ends as a runtime error (the machine halts; the unit stays and the
// battle goes on) or as a program that cannot be loaded (it loses without a fight).
TEST(HostilePrograms, RuntimeErrorsHaltOnlyTheirMachine) {
    struct Case {
        const char* name;
        RecordPtr record;
    };
    // The recursion has no base case and the string doubles on each turn, from 16 characters to
    // 32, 64 and so on. The two Map cases are assembly text, which passes a float or no arguments
    // straight to the host call.
    const Case cases[] = {
        {"runaway recursion", sourceRecord(program("int f(int n) { return f(n + 1) + 1; }\n"
                                                   "export void main() { f(0); }\n"))},
        {"Map with a float", assemblyRecord(".STACK 8\nEXPORT FUNCTION MAIN:\nMOV R1, 1.5\n"
                                            "PUSH R1\nPUSH R1\nCALL $MAP\nPOPN 2\nRET\n")},
        {"Map without arguments", assemblyRecord(".STACK 8\nEXPORT FUNCTION MAIN:\n"
                                                 "CALL $MAP\nRET\n")},
        {"division by zero", sourceRecord(program("int z;\nexport void main() { z = 5 / z; }\n"))},
        {"exhausted pool",
         sourceRecord(program("export void main() { string s; s = \"abcdefghijklmnop\"; while (1) "
                              "{ s = s + s; } }\n"))},
    };
    RecordPtr idle = sourceRecord(program(idleLoop));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedBattle b(*c.record, *idle);
        // One step must be enough for each of these programs to fail. The battle stays open,
        // because a halted machine does not kill its unit.
        b.steps(1);
        EXPECT_TRUE(b.battle.unitHalted(1));
        EXPECT_EQ(b.battle.finished, 0);
        b.finish();
        EXPECT_EQ(b.battle.result, BattleTie) << "both painted only their start tile";
        EXPECT_EQ(b.battle.painted1, 1);
    }
}

TEST(HostilePrograms, ProgramsThatCannotBeLoadedLose) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    struct Case {
        const char* name;
        RecordPtr record;
    };
    RecordPtr liar = sourceRecord(program(idleLoop));
    liar->bytes[recordImageOffset + 12] = 0xFF;  // global cells, without a new checksum
    RecordPtr sealedLiar = assemblyRecord(".GLOBAL 1\n.STACK 8\nEXPORT FUNCTION MAIN:\nRET\n");
    // Claims far more cells than any pool holds, with a right checksum.
    writeImageU32(sealedLiar->bytes + recordImageOffset + 8, 0x7FFFFF00u);
    // Sealing has to follow the write. With the old checksum the image would be refused for that
    // reason, and the cell count would go untested.
    sealImage(sealedLiar->bytes + recordImageOffset, sealedLiar->imageSize());
    RecordPtr oversized = sourceRecord(program(idleLoop));
    // A size this close to the 32-bit limit wraps when an offset is added: 0xFFFFFFF0 + 0x10 is 0.
    oversized->writeU32(recordImageSizeOffset, 0xFFFFFFF0u);
    const Case cases[] = {
        {"no image", emptyRecord()},
        {"checksum broken", liar},
        {"cells beyond the pool", sealedLiar},
        {"image size beyond its field", oversized},
        {"globals over 1024",
         assemblyRecord(".GLOBAL 1025\n.STACK 8\nEXPORT FUNCTION MAIN:\nRET\n")},
        {"stack over 256", assemblyRecord(".GLOBAL 1\n.STACK 257\nEXPORT FUNCTION MAIN:\nRET\n")},
        {"endless boot", assemblyRecord(".STACK 8\nEXPORT FUNCTION _BOOT:\nLOOP:\nJMP LOOP\n"
                                        "EXPORT FUNCTION MAIN:\nRET\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedBattle b(*c.record, *idle);
        // No step is played here: loading and the boot function belong to the start, so even the
        // endless boot has to be cut off before the constructor returns.
        EXPECT_EQ(b.battle.finished, 1);
        EXPECT_EQ(b.battle.result, BattleSide2);
    }
}

TEST(HostilePrograms, LimitsAndBootsThatStillPlay) {
    RecordPtr idle = sourceRecord(program(idleLoop));
    // 1024 globals and a stack of 256 are the largest accepted values; the test above shows that
    // one more of either loses.
    const char* const texts[] = {
        ".GLOBAL 1024\n.STACK 256\nEXPORT FUNCTION MAIN:\nRET\n",
        // A boot that ends just inside its budget.
        ".GLOBAL 1\n.STACK 8\nEXPORT FUNCTION _BOOT:\nMOV R1, 0\nLOOP:\nADD R1, 1\n"
        "JL R1, 300000, LOOP\nRET\nEXPORT FUNCTION MAIN:\nRET\n",
        // No boot at all, and no main: the unit just stands.
        ".GLOBAL 1\n.STACK 8\nEXPORT FUNCTION OTHER:\nRET\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        RecordPtr r = assemblyRecord(text);
        StartedBattle b(*r, *idle);
        EXPECT_EQ(b.battle.finished, 0);
        // Two seconds give a main that returns time to be started again, and the unit must still
        // hold just its start tile.
        b.steps(40);
        EXPECT_EQ(b.battle.painted1, 1);
    }
}

}  // namespace
