// The SDL backend against a real X server: the window, input sent as X events arriving as the
// tree's events with the window's scaling, colours on screen as the surface holds them (byte 0
// red), resizing, and the audio device playing the sound ring.

#include "platform/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform_sdl/x_session.h"
#include "ui/ui_object.h"

namespace {

struct Logged {
    uint32_t type;
    float x, y;
    int32_t value;
    char text;
    float wheel;
};

std::mutex logLock;
std::vector<Logged> logged;

void logEvent(UiObject*, UiEvent e, void*) {
    Logged l{e.type, e.x(), e.y(), e.value(), 0, e.wheelDelta};
    if (e.type == StringInput) l.text = e.text()[0];
    std::lock_guard<std::mutex> hold(logLock);
    logged.push_back(l);
}

// Left half red, right half green, a blue band at the bottom: wrongly ordered channels show.
void drawQuarters(Surface& s, UiObject*, uint32_t) {
    s.fillRaw(0, 0, 599, 699, makeColor(255, 0, 0));
    s.fillRaw(600, 0, 1199, 699, makeColor(0, 255, 0));
    s.fillRaw(0, 700, 1199, 799, makeColor(0, 0, 255));
}

// Waits up to five seconds for an event matching the test; returns it.
template <class Match>
bool waitFor(Match match, Logged* found = nullptr) {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> hold(logLock);
            for (const Logged& l : logged) {
                if (match(l)) {
                    if (found) *found = l;
                    return true;
                }
            }
        }
        sleepMilliseconds(10);
    }
    return false;
}

void clearLog() {
    std::lock_guard<std::mutex> hold(logLock);
    logged.clear();
}

bool near(unsigned char v, int expected) {
    return v >= expected - 8 && v <= expected + 8;
}

TEST(SdlBackend, KeyCodesAreTheVirtualKeyNumbers) {
    struct Case {
        SDL_Keycode sdl;
        int32_t key;
    } cases[] = {{SDLK_F8, 119},      {SDLK_F1, 112},      {SDLK_F12, 123},   {SDLK_RETURN, 13},
                 {SDLK_KP_ENTER, 13}, {SDLK_BACKSPACE, 8}, {SDLK_ESCAPE, 27}, {SDLK_a, 65},
                 {SDLK_z, 90},        {SDLK_0, 48},        {SDLK_9, 57},      {SDLK_LEFT, 37},
                 {SDLK_DOWN, 40},     {SDLK_DELETE, 46},   {SDLK_KP_5, 101},  {SDLK_LSHIFT, 16},
                 {SDLK_RCTRL, 17},    {SDLK_SPACE, 32},    {SDLK_MINUS, 189}, {SDLK_UNKNOWN, 0}};
    for (const Case& c : cases) EXPECT_EQ(sdlVirtualKey(c.sdl), c.key) << c.sdl;
}

void quitPump() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// One window session: an X server, the window over a tree that draws quarters and logs every
// event, the frame loop on its own thread. drive runs on a driver thread with the server and
// the window's id while the test's thread pumps the window, as the game's main thread does.
template <class Drive>
void windowSession(Drive drive, std::vector<std::string>& failures) {
    XSession x;
    ASSERT_TRUE(x.start()) << x.failure;
    // SDL, in this process, finds the server through this process's environment.
    setenv("DISPLAY", x.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(sdlOpenDisplay());
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    UiObject* root = UiObject::createWith(&runtime.uiPool, nullptr, 0, 0, 0, 1200, 800, 0, nullptr,
                                          drawQuarters, nullptr, nullptr, 0);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->addHandler(UiAnyEvent, logEvent, nullptr));
    Presenter* presenter = sdlCreateWindow(1200, 800, 1200, 800);
    ASSERT_NE(presenter, nullptr);
    static InputQueue queue;
    static FrameLoop loop;
    loop.begin(&runtime, root, nullptr, nullptr, &queue, presenter);
    std::atomic<bool> stop{false};
    std::thread frames([&] { loop.run(&stop, 1); });
    std::thread driver([&] {
        std::string window;
        if (x.findWindow("Ortivex", window, 20000)) {
            drive(x, window);
        } else {
            failures.push_back(x.failure);
        }
        quitPump();
    });
    sdlPumpMessages(queue);  // returns at the quit the driver sends
    driver.join();
    stop.store(true);
    frames.join();
    clearLog();
    sdlClose();
}

bool haveXTools() {
    return haveCommand("Xvfb") && haveCommand("xdotool") && haveCommand("import") &&
           haveCommand("convert");
}

// Waits up to ten seconds for the quarters at the scale of a window of width x height (the
// frames presented take their time on a busy machine); the last screenshot's faults otherwise.
void checkQuarters(XSession& x, const std::string& window, int width, int height, const char* what,
                   std::vector<std::string>& failures) {
    std::vector<std::string> faults;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (attempt > 0) sleepMilliseconds(250);
        faults.clear();
        Screenshot shot;
        if (!captureWindow(x, window, width, height, shot)) {
            faults.push_back(std::string(what) + ": " + x.failure);
            continue;
        }
        auto is = [&](int px, int py, int r, int g, int b) {
            return near(shot.at(px, py, 0), r) && near(shot.at(px, py, 1), g) &&
                   near(shot.at(px, py, 2), b);
        };
        int w = width, h = height;
        if (!is(w / 12, h / 8, 255, 0, 0)) faults.push_back(std::string(what) + ": left red");
        if (!is(w * 3 / 4, h / 8, 0, 255, 0)) faults.push_back(std::string(what) + ": right green");
        if (!is(w / 4, h * 15 / 16, 0, 0, 255)) faults.push_back(std::string(what) + ": blue band");
        if (faults.empty()) return;
    }
    for (const std::string& f : faults) failures.push_back(f + " (for ten seconds)");
}

TEST(SdlBackend, WindowInputPresentationAndResize) {
    if (!haveXTools())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (scripts/test installs them)";
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    windowSession(
        [&](XSession& x, const std::string& window) {
            auto xdo = [&](const std::string& what, const std::vector<std::string>& args) {
                if (!x.step(what, args)) failures.push_back(x.failure);
            };
            CommandResult geometry = x.run({"xdotool", "getwindowgeometry", window});
            check(geometry.output.find("1200x800") != std::string::npos,
                  "client area 1200x800: " + geometry.output + geometry.errors);
            checkQuarters(x, window, 1200, 800, "1200x800", failures);

            xdo("move to (300, 200)", {"xdotool", "mousemove", "--window", window, "300", "200"});
            xdo("click", {"xdotool", "click", "1"});
            check(waitFor([](const Logged& l) { return l.type == CursorClick; }), "click");
            xdo("wheel up", {"xdotool", "click", "4"});
            Logged wheel{};
            check(waitFor([](const Logged& l) { return l.type == CursorWheel; }, &wheel), "wheel");
            check(wheel.wheel == 120.0f && wheel.x == 300.0f && wheel.y == 200.0f,
                  "wheel up 120 at the cursor");
            xdo("focus the window", {"xdotool", "windowfocus", "--sync", window});
            xdo("key F8", {"xdotool", "key", "F8"});
            check(waitFor([](const Logged& l) { return l.type == KeyDown && l.value == 119; }),
                  "F8 is key 119");
            xdo("type q", {"xdotool", "type", "q"});
            check(waitFor([](const Logged& l) { return l.type == StringInput && l.text == 'q'; }),
                  "typed q");
            xdo("key BackSpace", {"xdotool", "key", "BackSpace"});
            check(waitFor([](const Logged& l) { return l.type == StringInput && l.text == 8; }),
                  "backspace types byte 8");

            clearLog();
            xdo("resize to 600x400", {"xdotool", "windowsize", "--sync", window, "600", "400"});
            Logged resize{};
            check(waitFor([](const Logged& l) { return l.type == WindowResize; }, &resize),
                  "resize event");
            check(resize.x == 600.0f && resize.y == 400.0f, "resized to 600x400");
            xdo("move to (150, 100)", {"xdotool", "mousemove", "--window", window, "150", "100"});
            xdo("click after resize", {"xdotool", "click", "1"});
            Logged click{};
            check(waitFor([](const Logged& l) { return l.type == CursorClick; }, &click),
                  "click after resize");
            check(click.x == 300.0f && click.y == 200.0f,
                  "client (150, 100) is surface (300, 200)");
            checkQuarters(x, window, 600, 400, "600x400", failures);
        },
        failures);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The second texture format shows the same colours: red and blue are exchanged on upload.
TEST(SdlBackend, SwappedTextureFormatShowsTheSameColours) {
    if (!haveXTools())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (scripts/test installs them)";
    std::vector<std::string> failures;
    sdlPreferSwappedFormat(true);
    windowSession(
        [&](XSession& x, const std::string& window) {
            checkQuarters(x, window, 1200, 800, "swapped format", failures);
        },
        failures);
    sdlPreferSwappedFormat(false);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

TEST(SdlBackend, AudioDevicePlaysTheRing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static SoundRing ring;
    ring.bytes[0] = 0x7F;
    ASSERT_TRUE(sdlOpenSound(ring));
    EXPECT_EQ(ring.bytes[0], 0);  // cleared to silence before playing
    int32_t start = ring.playPosition.load();
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) {
        sleepMilliseconds(10);
        moved = ring.playPosition.load() != start;
    }
    EXPECT_TRUE(moved) << "the device's callback moves the play position";
    EXPECT_EQ(ring.playPosition.load() % 4, 0);  // whole frames
    sdlCloseSound();
}

TEST(SdlBackend, NoAudioDeviceIsALineAndNoFailure) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    static SoundRing ring;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sdlOpenSound(ring));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("playing without sound"), std::string::npos) << out;
}

}  // namespace
