// The game end to end: the real game in a window on a virtual X server, against a real server
// started with ortivex-cli serve, driven by X input events (xdotool) and checked on screenshots
// taken from the X server and on what both processes print. The walk: the menu, the rank page
// with the synchronised sample bots, a battle on the battle page and its replay paused, stepped,
// sought on the timeline and played on with Space, a bot loaded through the join
// page's file browser, compiled, simulated and published, the server's database, and the next
// synchronisation showing the new bot. The screenshots stay in the build tree (e2e-screens/).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>

#include "e2e/e2e_support.h"
#include "game/battle_page.h"
#include "game/battle_timeline.h"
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
// The replayed battle as shown: the view (at 15/16 of the battle's size) and, beside it, the
// time, the painted tiles and the inspectors of both sides.
constexpr int kShownSize = kBattleShownSide;
constexpr int kPanelLeft = 788, kPanelTop = 120, kPanelRight = 1190, kPanelBottom = 335;

// The point of the timeline that seeks to the battle's time in milliseconds.
Point timelineAt(int milliseconds) {
    const int column =
        timelineColumnOf(kBattleShownSide, milliseconds / static_cast<int>(battleStep));
    return {kTimelineX + column, kTimelineY + kTimelineHeight / 2};
}

class GameEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveCommand("Xvfb") || !haveCommand("xdotool") || !haveCommand("import") ||
            !haveCommand("convert")) {
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (scripts/test installs them)";
        }
        bin = ORTIVEX_BIN_DIR;
        screens = bin + "/../e2e-screens";
        std::filesystem::create_directories(screens);
        // The screens of an earlier failure would pass for this run's.
        for (const auto& entry : std::filesystem::directory_iterator(screens)) {
            if (entry.path().filename().string().rfind("failed-", 0) == 0) {
                std::filesystem::remove(entry.path());
            }
        }
        scratch = ::testing::TempDir() + "ortivex-e2e-" + std::to_string(getpid());
        ASSERT_TRUE(play.prepare(scratch, bin, ORTIVEX_SOURCE_DIR));
    }

    void TearDown() override {
        // What the screen showed when the test failed stays beside the other screenshots.
        Screenshot last;
        if (HasFailure() && !window.empty() && game.running()) shoot(last, "failed-last");
        game.stop(SIGKILL);
        server.stop(SIGTERM);
        x.stop();
        if (!HasFailure()) std::filesystem::remove_all(scratch);
    }

    // One input step through xdotool; a failure names the step. Once the game has ended that
    // is said once, and the steps after it are skipped up to the next wait, which fails.
    void act(const std::string& what, const std::vector<std::string>& args) {
        if (gameEnded) return;
        if (x.step(what, args)) return;
        if (game.running()) {
            ADD_FAILURE() << x.failure;
        } else {
            gameEnded = true;
            ADD_FAILURE() << what << ": the game ended\n" << game.output();
        }
    }

    void click(Point p) {
        act("click at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")",
            {"xdotool", "mousemove", "--window", window, std::to_string(p.x), std::to_string(p.y),
             "click", "1"});
    }

    void drag(Point from, Point to) {
        act("press at the drag's start",
            {"xdotool", "mousemove", "--window", window, std::to_string(from.x),
             std::to_string(from.y), "mousedown", "1"});
        for (int i = 1; i <= 8; ++i) {
            int px = from.x + (to.x - from.x) * i / 8;
            int py = from.y + (to.y - from.y) * i / 8;
            act("drag", {"xdotool", "mousemove", "--window", window, std::to_string(px),
                         std::to_string(py)});
        }
        act("release at the drag's end", {"xdotool", "mouseup", "1"});
    }

    void type(Point field, const std::string& text) {
        click(field);
        act("type " + text, {"xdotool", "type", "--delay", "20", text});
    }

    void key(const std::string& name) { act("key " + name, {"xdotool", "key", name}); }

    // A screenshot of the window; with a name, it is kept in e2e-screens/.
    bool shoot(Screenshot& shot, const std::string& name = "") {
        std::string copy = name.empty() ? "" : screens + "/" + name + ".png";
        return captureWindow(x, window, 1200, 800, shot, copy);
    }

    // Retakes screenshots until the test holds, for up to timeoutMs; the last one stays in
    // shot. Ends early when the game ends. On failure the screen is kept as failed-N-what.png
    // and why says what was waited for and what went wrong.
    bool waitForScreen(const std::string& what, const std::function<bool(const Screenshot&)>& test,
                       Screenshot& shot, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string problem;
        for (;;) {
            if (!game.running()) {
                why = what + ": the game ended\n" + game.output();
                return false;
            }
            if (shoot(shot)) {
                if (test(shot)) return true;
                problem = "";
            } else {
                problem = "; the last screenshot failed: " + x.failure;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            sleepMs(250);
        }
        std::string name = "failed-" + std::to_string(++failures) + "-" + fileWord(what);
        shoot(shot, name);  // what the screen showed instead
        why = what + ": not seen within " + std::to_string(timeoutMs / 1000) + " s" + problem +
              " (screen kept as " + name + ".png)\n" + game.output();
        return false;
    }

    // Keeps shot in e2e-screens/ as name.png.
    void keep(const Screenshot& shot, const std::string& name) {
        if (!saveScreenshot(x, shot, screens + "/" + name + ".png")) ADD_FAILURE() << x.failure;
    }

    // Waits up to timeoutMs in all for the battle view to show a battle under way, then for the
    // view to change: the battle runs. The first view is kept as name.png, the changed one is
    // left in shot.
    bool waitForBattle(const std::string& what, const std::string& name, Screenshot& shot,
                       int timeoutMs) {
        auto start = std::chrono::steady_clock::now();
        Screenshot first;
        if (!waitForScreen(what + " (a battle under way)", battleShown, first, timeoutMs)) {
            return false;
        }
        keep(first, name);
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        return waitForScreen(
            what,
            [&](const Screenshot& s) { return battleShown(s) && viewDifference(first, s) > 200; },
            shot, std::max(1000, timeoutMs - static_cast<int>(spent)));
    }

    // A battle is under way when its contestants show: their names and bullets are the only
    // pure red and blue in the view (painted tiles and the sparks of a battle that has ended
    // are pale).
    static bool battleShown(const Screenshot& s) {
        int pure = 0;
        for (int y = kViewTop; y < kViewTop + kViewSize; ++y) {
            for (int x = kViewLeft; x < kViewLeft + kViewSize; ++x) {
                int r = s.at(x, y, 0), g = s.at(x, y, 1), b = s.at(x, y, 2);
                if ((r > 200 && g < 90 && b < 90) || (b > 200 && r < 90 && g < 90)) ++pure;
            }
        }
        return pure > 100;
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
        if (!waitForScreen("the message box " + name, messageShown, s, 10000)) return false;
        sleepMs(300);  // let it settle for the picture
        shoot(s, name);
        click(kMessageOk);
        return waitForScreen(
            "the message box " + name + " gone",
            [](const Screenshot& t) { return !messageShown(t); }, s, 10000);
    }

    static std::string fileWord(const std::string& what) {
        std::string word;
        for (char c : what) word += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        return word.substr(0, 40);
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

    // Pixels that differ between two screenshots over the shown moment of the replay: the view
    // and the panel beside it (the time, the painted tiles, the inspectors).
    static int replayDifference(const Screenshot& a, const Screenshot& b) {
        int n = 0;
        auto count = [&](int left, int top, int right, int bottom) {
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        if (a.at(x, y, c) != b.at(x, y, c)) {
                            ++n;
                            break;
                        }
                    }
                }
            }
        };
        count(kViewLeft, kViewTop, kViewLeft + kShownSize - 1, kViewTop + kShownSize - 1);
        count(kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
        return n;
    }

    // The pixels of the view alone that differ.
    static int shownViewDifference(const Screenshot& a, const Screenshot& b) {
        int n = 0;
        for (int y = kViewTop; y < kViewTop + kShownSize; ++y) {
            for (int x = kViewLeft; x < kViewLeft + kShownSize; ++x) {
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

    // Waits up to timeoutMs for the replay to stand still at a moment other than away's: two
    // screenshots in a row alike, unlike away. The last one stays in shot.
    bool waitForStill(const std::string& what, const Screenshot& away, Screenshot& shot,
                      int timeoutMs) {
        Screenshot previous;
        return waitForScreen(
            what,
            [&](const Screenshot& s) {
                const bool still = !previous.rgb.empty() && replayDifference(previous, s) == 0 &&
                                   replayDifference(away, s) > 0;
                previous = s;
                return still;
            },
            shot, timeoutMs);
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
    std::string why;  // what the last wait waited for, and why it failed
    bool gameEnded = false;
    int failures = 0;
    e2e::PlayDirectory play;
    ChildProcess server, game;
    XSession x;
};

TEST_F(GameEndToEnd, MenuRankBattleJoinCompileSimulatePublishAndSync) {
    // A bot of the player's own beside the game, to load through the file browser.
    std::filesystem::copy_file(std::string(ORTIVEX_SOURCE_DIR) + "/bots/painter.qs",
                               play.client + "/e2e_bot.qs");

    ASSERT_TRUE(server.start(
        {bin + "/ortivex-cli", "serve", "--root", play.server, "--reload-every", "1000"},
        scratch + "/server.log"));
    ASSERT_TRUE(server.waitForOutput("server running", 20000)) << "the server did not start\n"
                                                               << server.output();

    ASSERT_TRUE(x.start()) << x.failure;
    std::vector<std::string> env = x.environment();
    env.push_back("SDL_AUDIODRIVER=dummy");
    ASSERT_TRUE(game.start({bin + "/ortivex", "--root", play.client}, scratch + "/game.log", env));
    ASSERT_TRUE(x.findWindow("Ortivex", window, 20000, &game)) << x.failure << "\n"
                                                               << game.output();
    ASSERT_TRUE(x.step("focus the window", {"xdotool", "windowfocus", "--sync", window}))
        << x.failure;

    // The home page: the title picture under the menu.
    Screenshot shot;
    ASSERT_TRUE(waitForScreen(
        "the home picture", [](const Screenshot& s) { return distinctColours(s) > 200; }, shot,
        10000))
        << why;
    shoot(shot, "01-home");

    // The rank page lists the four sample bots once synchronised. The game synchronised once at
    // start; the server refuses a second client from one address within 2.1 s of the first.
    ASSERT_TRUE(server.waitForOutput("close client connection", 20000))
        << "the game's first synchronisation did not end\n"
        << server.output();
    sleepMs(2300);
    click(kMenuRanking);
    ASSERT_TRUE(waitForScreen(
        "four rows on the rank page", [](const Screenshot& s) { return rankRowsShown(s) == 4; },
        shot, 15000))
        << why << "rank rows shown: " << rankRowsShown(shot);
    shoot(shot, "02-rank");

    // Observe the first program, then fight the second: the view changes as the battle runs.
    click(kRankFirstRow);
    sleepMs(300);
    click(kRankObserve);
    sleepMs(800);
    // The speed bar's thumb dragged to its right end: replays at speed 20.
    drag(kSpeedThumb, kSpeedBarEnd);
    sleepMs(300);
    click(kBattleSecondRow);
    sleepMs(700);
    Screenshot later;
    EXPECT_TRUE(waitForBattle("the battle view changing", "03-battle", later, 10000)) << why;
    keep(later, "03-battle-later");

    // The replay controls. A press on the timeline seeks there and pauses: the replay stands
    // at 4 s, and two screenshots a moment apart are alike.
    Screenshot paused;
    shoot(shot);
    click(timelineAt(4000));
    ASSERT_TRUE(waitForStill("the replay paused at 4 s", shot, paused, 5000)) << why;
    keep(paused, "12-replay-paused");
    sleepMs(600);
    ASSERT_TRUE(shoot(shot)) << x.failure;
    EXPECT_EQ(replayDifference(paused, shot), 0) << "the paused replay moved on";
    // One step forward (the right arrow): the next world step, and there it stands again.
    key("Right");
    Screenshot stepped;
    ASSERT_TRUE(waitForStill("the replay one step on", paused, stepped, 5000)) << why;
    keep(stepped, "13-replay-stepped");
    // A seek back on the timeline, to 1.5 s: the units stand where they stood then.
    click(timelineAt(1500));
    Screenshot sought;
    ASSERT_TRUE(waitForStill("the replay at 1.5 s", stepped, sought, 5000)) << why;
    EXPECT_GT(shownViewDifference(stepped, sought), 100) << "the seek did not change the view";
    keep(sought, "14-replay-sought");
    // Space plays on: the view keeps changing.
    key("space");
    Screenshot playing;
    ASSERT_TRUE(waitForScreen(
        "the replay playing on after Space",
        [&](const Screenshot& s) { return shownViewDifference(sought, s) > 100; }, playing, 5000))
        << why;
    ASSERT_TRUE(waitForScreen(
        "the replay still playing",
        [&](const Screenshot& s) { return replayDifference(playing, s) > 0; }, shot, 5000))
        << why;
    keep(shot, "15-replay-playing");

    // The join page: load the bot through the code browser; it compiles at once.
    click(kMenuJoin);
    sleepMs(500);
    click(kJoinLoad);
    sleepMs(800);
    // The browser opens among the sample bots; the player's own bot is one directory up.
    click(kBrowserBack);
    sleepMs(500);
    shoot(shot, "04-file-browser");
    // Directories come first (".", "..", "assets", "bots", "docs"), then the one file.
    click({400, kBrowserListTop + kBrowserEntryHeight * 5 + kBrowserEntryHeight / 2});
    sleepMs(300);
    click(kBrowserOk);
    ASSERT_TRUE(game.waitForOutput("bin size:", 10000)) << "the chosen bot was not compiled\n"
                                                        << game.output();
    // The file compiled is the one chosen: its size is the one the join page reports.
    std::string loaded =
        "code size:" + std::to_string(std::filesystem::file_size(play.client + "/e2e_bot.qs")) +
        " bytes";
    EXPECT_NE(game.output().find(loaded), std::string::npos) << game.output();
    ASSERT_TRUE(acknowledgeMessage("05-compiled")) << why;

    type(kJoinName, "e2ebot");
    type(kJoinAuthor, "Tester");
    type(kJoinKey, play.key);
    sleepMs(300);
    shoot(shot, "06-join");

    // Simulate: the battle page with the new bot as the major program; fight an opponent.
    click(kJoinSimulate);
    sleepMs(800);
    click(kBattleSecondRow);
    sleepMs(1200);
    EXPECT_TRUE(waitForBattle("the simulated battle running", "07-simulate", later, 10000)) << why;

    // Publish: the server stores the record under the key.
    click(kMenuJoin);
    sleepMs(500);
    click(kJoinPublish);
    ASSERT_TRUE(server.waitForOutput("client:Tester push new codes", 10000))
        << "the server did not take the published program\n"
        << server.output();
    std::string stored = readFileText(play.server + "/database/" + play.key);
    ASSERT_EQ(stored.size(), 59508u);
    EXPECT_EQ(stored.substr(0, 14), std::string("e2e_bote2ebot\0", 14));  // loaded + typed
    EXPECT_EQ(stored.substr(32, 7), std::string("Tester\0", 7));
    ASSERT_TRUE(acknowledgeMessage("08-published")) << why;

    // The next synchronisation shows five programs: after the server's next reload, and past
    // the refusal of a second client within 2.1 s of the publish.
    sleepMs(2300);
    click(kMenuRanking);
    ASSERT_TRUE(waitForScreen(
        "five rows on the rank page", [](const Screenshot& s) { return rankRowsShown(s) == 5; },
        shot, 15000))
        << why << "rank rows shown: " << rankRowsShown(shot);
    shoot(shot, "09-rank-published");

    // Observer mode: F8 on the battle page switches it on (with a message), and the page then
    // starts battles between ranked programs by itself, 3.6 s after the last one ended.
    click(kMenuBattle);
    sleepMs(500);
    key("F8");
    ASSERT_TRUE(acknowledgeMessage("10-observer-on")) << why;
    EXPECT_TRUE(waitForBattle("a battle observer mode started", "10-observer-first", later, 15000))
        << why;
    keep(later, "11-observer");

    // Ending the game (the window's quit) ends the process with status 0.
    EXPECT_EQ(game.stop(SIGTERM, 10000), 0) << game.output();
    EXPECT_TRUE(server.running());
}

}  // namespace
