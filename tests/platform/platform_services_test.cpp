// The small services the game calls without knowing the window system: opening a page, the
// clocks, and the headless backend's stop.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/open_url.h"
#include "ui/ui_object.h"

namespace {

std::string lastUrl;

TEST(OpenUrl, GoesToTheInstalledHandlerOnly) {
    setOpenUrlHandler(nullptr);
    EXPECT_FALSE(openUrl("file:///x"));
    setOpenUrlHandler([](const char* url) {
        lastUrl = url;
        return true;
    });
    EXPECT_TRUE(openUrl("file:///guide.html"));
    EXPECT_EQ(lastUrl, "file:///guide.html");
    lastUrl.clear();
    EXPECT_FALSE(openUrl(""));
    EXPECT_FALSE(openUrl(nullptr));
    EXPECT_TRUE(lastUrl.empty());
    setOpenUrlHandler([](const char*) { return false; });
    EXPECT_FALSE(openUrl("http://example.invalid/"));
    setOpenUrlHandler(nullptr);
}

TEST(Clock, MillisecondsAdvanceAndCalendarFieldsAreInRange) {
    uint32_t before = clockMilliseconds();
    sleepMilliseconds(20);
    uint32_t waited = clockMilliseconds() - before;
    EXPECT_GE(waited, 20u);
    CalendarTime t = utcCalendarTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.dayOfMonth, 1);
    EXPECT_LE(t.dayOfMonth, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.second, 60);
    EXPECT_GT(calendarSeconds(), 1700000000);
}

// A server without a display: the frame loop runs on the calling thread until SIGTERM.
TEST(Headless, RunsFramesUntilTerminated) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    static std::atomic<int> updates{0};
    UiObject* root = UiObject::createWith(
        &runtime.uiPool, nullptr, 0, 0, 0, 10, 10, 0, [](UiObject*, uint32_t) { ++updates; },
        nullptr, nullptr, nullptr, 0);
    ASSERT_NE(root, nullptr);
    FrameLoop loop;
    loop.begin(&runtime, root, nullptr, nullptr, nullptr, nullptr);
    headlessStopRequest().store(false);
    std::thread stopper([] {
        while (updates < 3) sleepMilliseconds(5);
        kill(getpid(), SIGTERM);
    });
    runHeadless(loop);
    stopper.join();
    EXPECT_GE(updates, 3);
    EXPECT_EQ(loop.frames, static_cast<uint64_t>(updates.load()));
}

}  // namespace
