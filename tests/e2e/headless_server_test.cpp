// The game as a server on a machine without a display: with "server.enable" true and no
// DISPLAY, `ortivex --root DIR` runs its server without a window, the frame loop driving the
// server page; clients synchronise with it; SIGTERM ends it with status 0.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

TEST(HeadlessServer, ServesTheDatabaseWithoutAWindowAndStopsOnSigterm) {
    std::string scratch = ::testing::TempDir() + "ortivex-headless-" + std::to_string(getpid());
    e2e::PlayDirectory play;
    ASSERT_TRUE(play.prepare(scratch, ORTIVEX_BIN_DIR, ORTIVEX_SOURCE_DIR));
    // The server's own directory is the game's root here: the game itself is the server.
    ChildProcess game;
    ASSERT_TRUE(game.start({std::string(ORTIVEX_BIN_DIR) + "/ortivex", "--root", play.server},
                           scratch + "/game.log",
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"}));
    ASSERT_TRUE(game.waitForOutput("no display", 20000)) << game.output();
    // Without a window the server page's console goes to standard output.
    ASSERT_TRUE(game.waitForOutput("server running...", 20000)) << game.output();

    // The listener is up once a synchronisation gets through; each attempt waits out the
    // server's refusal of a second client from one address within 2.1 s.
    std::string out;
    int status = -1;
    for (int attempt = 0; attempt < 12 && status != 0; ++attempt) {
        if (attempt > 0) sleepMs(2300);
        status = e2e::runToEnd({std::string(ORTIVEX_BIN_DIR) + "/ortivex-cli", "sync", "127.0.0.1",
                                std::to_string(play.port), "--version", play.version},
                               out, scratch + "/sync.log");
        ASSERT_TRUE(game.running()) << game.output();
    }
    ASSERT_EQ(status, 0) << out << "\n--- game:\n" << game.output();
    EXPECT_NE(out.find("count 4 "), std::string::npos) << out;
    for (const char* bot : {"\"defender\"", "\"hunter\"", "\"painter\"", "\"walker\""}) {
        EXPECT_NE(out.find(bot), std::string::npos) << bot << "\n" << out;
    }
    // No sound device for a server, and no window.
    EXPECT_EQ(game.output().find("audio"), std::string::npos) << game.output();

    EXPECT_EQ(game.stop(SIGTERM, 10000), 0) << game.output();
    std::filesystem::remove_all(scratch);
}

}  // namespace
