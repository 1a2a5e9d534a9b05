// The battle's kept figures against the plain computation they replace: the painted counts
// the units keep as they paint must equal a count over the whole map after every advance, in
// random battles (random walkers that also fire, and the sample bots, with random seeds).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle_test_support.h"
#include "game/battle.h"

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

}  // namespace
