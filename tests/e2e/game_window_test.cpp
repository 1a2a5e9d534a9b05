// The game's start-up around its window: a machine without an audio device still plays (one
// line on standard output, no sound), and a server with a display opens its window but never
// an audio device.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "platform_sdl/x_session.h"

namespace {

struct Started {
    bool window = false;
    std::string output;
    int status = -1;
};

// Starts the game from root on a virtual X server whose SDL finds no audio driver, waits for
// its window, lets it run a second and ends it.
Started startWithoutAudio(const std::string& root, const std::string& log) {
    Started result;
    XSession x;
    if (!x.start()) {
        result.output = x.failure;
        return result;
    }
    std::vector<std::string> env = x.environment();
    env.push_back("SDL_AUDIODRIVER=no-such-driver");
    ChildProcess game;
    if (!game.start({std::string(ORTIVEX_BIN_DIR) + "/ortivex", "--root", root}, log, env)) {
        result.output = "the game could not be started";
        return result;
    }
    std::string window;
    result.window = x.findWindow("Ortivex", window, 20000, &game);
    if (result.window) sleepMs(1000);
    bool stillRunning = game.running();
    result.status = game.stop(SIGTERM, 10000);
    if (!stillRunning) result.status = -2;
    result.output = (result.window ? "" : x.failure + "\n") + game.output();
    return result;
}

class GameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveCommand("Xvfb") || !haveCommand("xdotool")) {
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/test installs them)";
        }
        scratch = ::testing::TempDir() + "ortivex-window-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(play.prepare(scratch, ORTIVEX_BIN_DIR, ORTIVEX_SOURCE_DIR));
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(scratch);
    }
    std::string scratch;
    e2e::PlayDirectory play;
};

TEST_F(GameWindow, WithoutAnAudioDeviceTheGamePlaysWithoutSound) {
    Started s = startWithoutAudio(play.client, scratch + "/game.log");
    EXPECT_TRUE(s.window) << s.output;
    EXPECT_NE(s.output.find("playing without sound"), std::string::npos) << s.output;
    EXPECT_EQ(s.status, 0) << "the game did not keep running, or did not end cleanly\n" << s.output;
}

TEST_F(GameWindow, AServerWithADisplayOpensItsWindowButNoAudioDevice) {
    Started s = startWithoutAudio(play.server, scratch + "/server.log");
    EXPECT_TRUE(s.window) << s.output;
    EXPECT_EQ(s.output.find("without sound"), std::string::npos) << s.output;
    EXPECT_EQ(s.output.find("no display"), std::string::npos) << s.output;
    EXPECT_EQ(s.status, 0) << s.output;
}

}  // namespace
