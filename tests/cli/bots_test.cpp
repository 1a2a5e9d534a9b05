// The sample bots: every file in bots/ builds with `ortivex-cli build --contest`, and each image
// then plays a few minutes on a small stand-in of the battle map (an enemy that never moves in
// the far corner) without a runtime error, painting tiles as its strategy promises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "script/machine/virtual_machine.h"

namespace {

using namespace clitest;
using Bots = CliTest;

std::vector<std::string> botFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(ORTIVEX_SOURCE_DIR "/bots")) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The battle as a bot sees it, one side only: the own view of the 16 x 16 map, the unit's tile
// and facing, an enemy standing on its start tile. A move takes the unit one tile at once when
// the tile may be entered; every move and Fire pause the program for a second, as in a battle.
struct StandIn {
    int tiles[16][16] = {};  // 0 free, 1 own, 2 enemy
    int x = 0, y = 0;
    int fired = 0;
    uint64_t random = 0;

    StandIn() {
        tiles[0][0] = 1;
        tiles[15][15] = 2;
    }
    int painted() const {
        int n = 0;
        for (const auto& column : tiles) n += static_cast<int>(std::count(column, column + 16, 1));
        return n;
    }
    void move(VirtualMachine& machine, int dx, int dy) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && nx < 16 && ny >= 0 && ny < 16 && tiles[nx][ny] != 2) {
            x = nx;
            y = ny;
            tiles[x][y] = 1;
        }
        machine.sleep(1000);
    }
};

StandIn& world(void* user) { return *static_cast<StandIn*>(user); }

int32_t moveLeft(VirtualMachine& m, void* u) { world(u).move(m, -1, 0); return 1; }
int32_t moveRight(VirtualMachine& m, void* u) { world(u).move(m, 1, 0); return 1; }
int32_t moveUp(VirtualMachine& m, void* u) { world(u).move(m, 0, -1); return 1; }
int32_t moveDown(VirtualMachine& m, void* u) { world(u).move(m, 0, 1); return 1; }
int32_t enemyX(VirtualMachine& m, void*) { m.setResult(15); return 1; }
int32_t enemyY(VirtualMachine& m, void*) { m.setResult(15); return 1; }
int32_t myX(VirtualMachine& m, void* u) { m.setResult(world(u).x); return 1; }
int32_t myY(VirtualMachine& m, void* u) { m.setResult(world(u).y); return 1; }
int32_t map(VirtualMachine& m, void* u) {
    int32_t x = 0, y = 0;
    if (!m.argumentInt(0, x) || !m.argumentInt(1, y)) return 0;
    if (x < 0 || x > 15 || y < 0 || y > 15) {
        m.setResult(0);
    } else {
        const int t = world(u).tiles[x][y];
        m.setResult(t == 0 ? 1 : t == 1 ? 2 : 0);
    }
    return 1;
}
int32_t fire(VirtualMachine& m, void* u) {
    ++world(u).fired;
    m.sleep(1000);
    return 1;
}
int32_t randomNumber(VirtualMachine& m, void* u) {
    uint64_t& r = world(u).random;
    r = (r * 314159269u + 453806245u) % 2147483648u;
    m.setResult(static_cast<int32_t>((r / 10) % 10001));
    return 1;
}

struct Played {
    bool loaded = false;
    bool halted = false;
    int painted = 0;
    int fired = 0;
};

// Plays the image for the given seconds in 50 ms steps, scheduled as the battle does: main is
// started again whenever no thread runs, and a run that ends awake waits a second.
Played play(const std::string& image, int seconds) {
    std::vector<uint8_t> region(1 << 21);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    VirtualMachine machine;
    StandIn stand;
    Played result;
    if (!machine.load(&pool, reinterpret_cast<const uint8_t*>(image.data()),
                      static_cast<uint32_t>(image.size()))) {
        return result;
    }
    result.loaded = true;
    const struct {
        const char* name;
        HostFunction function;
    } hosts[] = {{"MoveLeft", moveLeft}, {"MoveRight", moveRight}, {"MoveUp", moveUp},
                 {"MoveDown", moveDown}, {"EnemyX", enemyX},       {"EnemyY", enemyY},
                 {"MyX", myX},           {"MyY", myY},             {"Map", map},
                 {"Fire", fire},         {"Rand", randomNumber}};
    for (const auto& h : hosts) machine.registerHost(h.name, h.function, &stand);
    if (!machine.boot(100000) || !machine.start(0, "main")) {
        result.halted = true;
    }
    for (int step = 0; step < seconds * 20 && !machine.halted && !result.halted; ++step) {
        bool active = false;
        for (int t = 0; t < machine.threadCount; ++t) active = active || machine.threads[t].active;
        if (!active && !machine.start(0, "main")) break;
        machine.tick(50);
        if (machine.threads[0].sleep == 0) machine.threads[0].sleep = 1000;
    }
    result.halted = result.halted || machine.halted;
    result.painted = stand.painted();
    result.fired = stand.fired;
    machine.release();
    return result;
}

TEST_F(Bots, EveryBotBuildsForTheContestAndPlays) {
    const std::vector<std::string> files = botFiles();
    EXPECT_GE(files.size(), 4u);
    // The least each strategy paints in three minutes against an enemy that stays home.
    const struct {
        const char* file;
        int painted;
        bool fires;
    } expected[] = {{"painter.qs", 150, false},
                    {"hunter.qs", 15, true},
                    {"walker.qs", 100, false},
                    {"defender.qs", 36, false}};
    int checked = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string out = path("bot.img");
        std::remove(out.c_str());
        const CliResult r = runCli({"build", "--contest", "-o", out, file});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string image = readFile(out);
        // The status line alone: nothing on standard error.
        EXPECT_EQ(r.out, "ok " + std::to_string(image.size()) + " bytes\n");
        EXPECT_EQ(r.err, "");

        const Played played = play(image, 180);
        EXPECT_TRUE(played.loaded);
        EXPECT_FALSE(played.halted) << "runtime error";
        const std::string name = std::filesystem::path(file).filename().string();
        for (const auto& e : expected) {
            if (name != e.file) continue;
            ++checked;
            EXPECT_GE(played.painted, e.painted);
            if (e.fires) {
                EXPECT_GT(played.fired, 0);
            }
        }
    }
    EXPECT_EQ(checked, 4) << "a sample bot is missing";
}

}  // namespace
