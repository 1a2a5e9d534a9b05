// The game end to end: the real game in a window on a virtual X server, against a real server
// started with ortivex-cli serve, driven by X input events (xdotool) and checked on screenshots
// taken from the X server and on what both processes print. The walk: the menu, the rank page
// with the synchronised sample bots, a battle on the battle page, a bot loaded through the join
// page's file browser, compiled, simulated and published, the server's database, and the next
// synchronisation showing the new bot. The screenshots stay in the build tree (e2e-screens/).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/e2e_support.h"
#include "platform_sdl/x_session.h"

namespace {

// Where the pages put things, in window pixels (the window's client area is 1200 x 800).
struct Point {
    int x, y;
};
constexpr Point kMenuRanking{160, 12};
constexpr Point kMenuJoin{275, 12};
constexpr Point kMenuBattle{385, 12};
constexpr Point kRankFirstRow{300, 55};
constexpr Point kRankObserve{1125, 775};
constexpr Point kBattleSecondRow{1000, 461};
constexpr Point kSpeedThumb{905, 356};
constexpr Point kSpeedBarEnd{1188, 356};
constexpr Point kJoinName{550, 311};
constexpr Point kJoinAuthor{550, 347};
constexpr Point kJoinKey{550, 383};
constexpr Point kJoinLoad{510, 423};
constexpr Point kJoinSimulate{463, 468};
constexpr Point kJoinPublish{623, 468};
constexpr Point kBrowserBack{297, 120};
constexpr Point kBrowserOk{903, 668};
constexpr int kBrowserListTop = 144;  // the browser's entries, 38 pixels each
constexpr int kBrowserEntryHeight = 38;
constexpr Point kMessageOk{841, 564};
// Rank rows: 52 pixels from y = 29; the rank column of rows 4 and later is a framed number in
// its band colour (yellow up to rank 10).
constexpr int kRankRowTop = 29;
constexpr int kRankRowHeight = 52;
// The battle view.
constexpr int kViewLeft = 10, kViewTop = 24, kViewSize = 768;

class GameEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveCommand("Xvfb") || !haveCommand("xdotool") || !haveCommand("import")) {
            GTEST_SKIP() << "needs Xvfb, xdotool and import (scripts/test installs them)";
        }
        bin = ORTIVEX_BIN_DIR;
        screens = bin + "/../e2e-screens";
        std::filesystem::create_directories(screens);
        scratch = ::testing::TempDir() + "ortivex-e2e-" + std::to_string(getpid());
        ASSERT_TRUE(play.prepare(scratch, bin, ORTIVEX_SOURCE_DIR));
    }

    void TearDown() override {
        game.stop(SIGKILL);
        server.stop(SIGTERM);
        x.stop();
        if (!HasFailure()) std::filesystem::remove_all(scratch);
    }

    void click(Point p) {
        runCommand({"xdotool", "mousemove", "--window", window, std::to_string(p.x),
                    std::to_string(p.y), "click", "1"});
    }

    void drag(Point from, Point to) {
        runCommand({"xdotool", "mousemove", "--window", window, std::to_string(from.x),
                    std::to_string(from.y), "mousedown", "1"});
        for (int i = 1; i <= 8; ++i) {
            int x = from.x + (to.x - from.x) * i / 8;
            int y = from.y + (to.y - from.y) * i / 8;
            runCommand(
                {"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        }
        runCommand({"xdotool", "mouseup", "1"});
    }

    void type(Point field, const std::string& text) {
        click(field);
        runCommand({"xdotool", "type", "--delay", "20", text});
    }

    bool shoot(Screenshot& shot, const std::string& name = "") {
        std::string copy = name.empty() ? "" : screens + "/" + name + ".png";
        return captureWindow(window, 1200, 800, shot, copy);
    }

    // Retakes screenshots until the test holds (up to timeoutMs); the last one stays in shot.
    bool waitForScreen(const std::function<bool(const Screenshot&)>& test, Screenshot& shot,
                       int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 250) {
            if (shoot(shot) && test(shot)) return true;
            e2e::sleepMs(250);
        }
        shoot(shot, "failed-" + std::to_string(++failures));  // what the screen showed instead
        return false;
    }

    // The message box: a black band across the window with its text and an OK button.
    static bool messageShown(const Screenshot& s) {
        for (Point p : {Point{60, 330}, Point{1140, 330}, Point{60, 470}, Point{1140, 470}}) {
            if (s.at(p.x, p.y, 0) > 8 || s.at(p.x, p.y, 1) > 8 || s.at(p.x, p.y, 2) > 8) {
                return false;
            }
        }
        return true;
    }

    // Waits for the message box, keeps a screenshot of it and presses its OK button.
    bool acknowledgeMessage(const std::string& name) {
        Screenshot s;
        if (!waitForScreen(messageShown, s, 10000)) return false;
        e2e::sleepMs(300);  // let it settle for the picture
        shoot(s, name);
        click(kMessageOk);
        return waitForScreen([](const Screenshot& t) { return !messageShown(t); }, s, 10000);
    }

    // Pixels of the band colour yellow (255, 255, 0) in the rank column of row k (0-based).
    static int yellowInRankColumn(const Screenshot& s, int k) {
        int n = 0;
        for (int y = kRankRowTop + kRankRowHeight * k; y < kRankRowTop + kRankRowHeight * (k + 1);
             ++y) {
            for (int x = 6; x < 58; ++x) {
                if (s.at(x, y, 0) > 200 && s.at(x, y, 1) > 200 && s.at(x, y, 2) < 80) ++n;
            }
        }
        return n;
    }

    // The number of rows the rank page shows, judged by the framed rank numbers from row 4 on
    // (rows 1 to 3 carry medals).
    static int rankRowsShown(const Screenshot& s) {
        int rows = 3;
        while (rows < 14 && yellowInRankColumn(s, rows) > 40) ++rows;
        return rows;
    }

    static int viewDifference(const Screenshot& a, const Screenshot& b) {
        int n = 0;
        for (int y = kViewTop; y < kViewTop + kViewSize; ++y) {
            for (int x = kViewLeft; x < kViewLeft + kViewSize; ++x) {
                for (int c = 0; c < 3; ++c) {
                    if (a.at(x, y, c) != b.at(x, y, c)) {
                        ++n;
                        break;
                    }
                }
            }
        }
        return n;
    }

    static int distinctColours(const Screenshot& s) {
        std::vector<bool> seen(1 << 15, false);
        int n = 0;
        for (size_t i = 0; i + 2 < s.rgb.size(); i += 3) {
            int key = (s.rgb[i] >> 3) << 10 | (s.rgb[i + 1] >> 3) << 5 | (s.rgb[i + 2] >> 3);
            if (!seen[key]) {
                seen[key] = true;
                ++n;
            }
        }
        return n;
    }

    std::string bin, screens, scratch, window;
    int failures = 0;
    e2e::PlayDirectory play;
    e2e::Process server, game;
    XSession x;
};

TEST_F(GameEndToEnd, MenuRankBattleJoinCompileSimulatePublishAndSync) {
    // A bot of the player's own beside the game, to load through the file browser.
    std::filesystem::copy_file(std::string(ORTIVEX_SOURCE_DIR) + "/bots/painter.qs",
                               play.client + "/e2e_bot.qs");

    ASSERT_TRUE(server.start(
        {bin + "/ortivex-cli", "serve", "--root", play.server, "--reload-every", "1000"},
        scratch + "/server.log"));
    ASSERT_TRUE(server.waitForOutput("server running", 20000)) << server.output();

    ASSERT_TRUE(x.start());
    ASSERT_TRUE(game.start({bin + "/ortivex", "--root", play.client}, scratch + "/game.log",
                           {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}));
    CommandResult found;
    for (int i = 0; i < 100 && found.output.empty(); ++i) {
        found = runCommand({"xdotool", "search", "--name", "^Ortivex$"});
        if (found.output.empty()) e2e::sleepMs(100);
        ASSERT_TRUE(game.running()) << game.output();
    }
    window = found.output.substr(0, found.output.find('\n'));
    ASSERT_FALSE(window.empty()) << "no window titled Ortivex\n" << game.output();
    runCommand({"xdotool", "windowfocus", "--sync", window});

    // The home page: the title picture under the menu.
    Screenshot shot;
    ASSERT_TRUE(
        waitForScreen([](const Screenshot& s) { return distinctColours(s) > 200; }, shot, 10000))
        << "the home picture is not shown";
    shoot(shot, "01-home");

    // The rank page lists the four sample bots once synchronised. The game synchronised once at
    // start; the server refuses a second client from one address within 2.1 s of the first.
    ASSERT_TRUE(server.waitForOutput("close client connection", 20000)) << server.output();
    e2e::sleepMs(2300);
    click(kMenuRanking);
    ASSERT_TRUE(
        waitForScreen([](const Screenshot& s) { return rankRowsShown(s) == 4; }, shot, 15000))
        << "rank rows shown: " << rankRowsShown(shot) << "\n"
        << game.output();
    shoot(shot, "02-rank");

    // Observe the first program, then fight the second: the view changes as the battle runs.
    click(kRankFirstRow);
    e2e::sleepMs(300);
    click(kRankObserve);
    e2e::sleepMs(800);
    // The speed bar's thumb dragged to its right end: replays at speed 20.
    drag(kSpeedThumb, kSpeedBarEnd);
    e2e::sleepMs(300);
    click(kBattleSecondRow);
    e2e::sleepMs(700);
    Screenshot early, later;
    ASSERT_TRUE(shoot(early, "03-battle"));
    e2e::sleepMs(1500);
    ASSERT_TRUE(shoot(later, "03-battle-later"));
    EXPECT_GT(viewDifference(early, later), 200) << "the battle view did not change";

    // The join page: load the bot through the code browser; it compiles at once.
    click(kMenuJoin);
    e2e::sleepMs(500);
    click(kJoinLoad);
    e2e::sleepMs(800);
    // The browser opens among the sample bots; the player's own bot is one directory up.
    click(kBrowserBack);
    e2e::sleepMs(500);
    shoot(shot, "04-file-browser");
    // Directories come first (".", "..", "assets", "bots", "docs"), then the one file.
    click({400, kBrowserListTop + kBrowserEntryHeight * 5 + kBrowserEntryHeight / 2});
    e2e::sleepMs(300);
    click(kBrowserOk);
    ASSERT_TRUE(game.waitForOutput("bin size:", 10000)) << game.output();
    // The file compiled is the one chosen: its size is the one the join page reports.
    std::string loaded =
        "code size:" + std::to_string(std::filesystem::file_size(play.client + "/e2e_bot.qs")) +
        " bytes";
    EXPECT_NE(game.output().find(loaded), std::string::npos) << game.output();
    ASSERT_TRUE(acknowledgeMessage("05-compiled"));

    type(kJoinName, "e2ebot");
    type(kJoinAuthor, "Tester");
    type(kJoinKey, play.key);
    e2e::sleepMs(300);
    shoot(shot, "06-join");

    // Simulate: the battle page with the new bot as the major program; fight an opponent.
    click(kJoinSimulate);
    e2e::sleepMs(800);
    click(kBattleSecondRow);
    e2e::sleepMs(1200);
    ASSERT_TRUE(shoot(early, "07-simulate"));
    e2e::sleepMs(1500);
    ASSERT_TRUE(shoot(later));
    EXPECT_GT(viewDifference(early, later), 200) << "the simulated battle did not run";

    // Publish: the server stores the record under the key.
    click(kMenuJoin);
    e2e::sleepMs(500);
    click(kJoinPublish);
    ASSERT_TRUE(server.waitForOutput("client:Tester push new codes", 10000)) << server.output();
    std::string stored = e2e::readText(play.server + "/database/" + play.key);
    ASSERT_EQ(stored.size(), 59508u);
    EXPECT_EQ(stored.substr(0, 14), std::string("e2e_bote2ebot\0", 14));  // loaded + typed
    EXPECT_EQ(stored.substr(32, 7), std::string("Tester\0", 7));
    ASSERT_TRUE(acknowledgeMessage("08-published"));

    // The next synchronisation shows five programs: after the server's next reload, and past
    // the refusal of a second client within 2.1 s of the publish.
    e2e::sleepMs(2300);
    click(kMenuRanking);
    ASSERT_TRUE(
        waitForScreen([](const Screenshot& s) { return rankRowsShown(s) == 5; }, shot, 15000))
        << "rank rows shown: " << rankRowsShown(shot);
    shoot(shot, "09-rank-published");

    // Observer mode: F8 on the battle page switches it on (with a message), and the page then
    // starts battles between ranked programs by itself.
    click(kMenuBattle);
    e2e::sleepMs(500);
    runCommand({"xdotool", "key", "F8"});
    ASSERT_TRUE(acknowledgeMessage("10-observer-on"));
    e2e::sleepMs(4500);
    ASSERT_TRUE(shoot(early, "11-observer"));
    e2e::sleepMs(1500);
    ASSERT_TRUE(shoot(later));
    EXPECT_GT(viewDifference(early, later), 200) << "observer mode started no battle";

    // Ending the game (the window's quit) ends the process with status 0.
    EXPECT_EQ(game.stop(SIGTERM, 10000), 0) << game.output();
    EXPECT_TRUE(server.running());
}

}  // namespace
