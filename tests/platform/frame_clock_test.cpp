// The frame clock on a clock the test moves, the frame loop's pacing of a presenter, and the
// hand-over of frames: the newest frame replaces one not yet taken.

#include "platform/frame_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/frame_handover.h"
#include "platform/frame_loop.h"
#include "ui/ui_object.h"

namespace {

TEST(FrameClock, PeriodsFollowTheRefreshRate) {
    const struct Case {
        uint32_t rate;
        uint64_t period;
    } cases[] = {{60, 16667}, {144, 6944}, {50, 20000}, {0, 16667}, {5000, 16667}, {1, 1000000}};
    for (const Case& c : cases) EXPECT_EQ(framePeriodMicroseconds(c.rate), c.period) << c.rate;
}

TEST(FrameClock, KeepsFramesOnTheGridAndRestartsItAfterAStall) {
    FrameClock clock;
    clock.period = 16000;
    // Each row: the time a frame ends, the wait the clock asks for before the next one.
    const struct Step {
        uint64_t now, wait;
    } steps[] = {
        {1000, 0},        // the first frame: the grid starts here, the slot after at 17000
        {5000, 12000},    // a quick frame waits for its slot (17000); the next is 33000
        {20000, 13000},   // the frame at 33000; the next slot 49000
        {50000, 0},       // a little late: it starts now and the grid holds (next 65000)
        {60000, 5000},    // back on the grid
        {300000, 0},      // a stall of many periods: no burst, the grid starts again
        {301000, 15000},  // the next slot 316000
    };
    for (const Step& s : steps) EXPECT_EQ(clock.waitBeforeNextFrame(s.now), s.wait) << s.now;
}

TEST(FrameClock, AZeroPeriodNeverWaits) {
    FrameClock clock;
    for (uint64_t now : {0u, 5u, 5u, 100000u}) EXPECT_EQ(clock.waitBeforeNextFrame(now), 0u);
}

struct PacedPresenter : Presenter {
    FramePacing asked;
    bool same = false;
    FramePacing pacing() const override { return asked; }
    bool lastFrameUnchanged() const override { return same; }
    void present(const Surface&) override {}
    void resize(uint32_t, uint32_t) override {}
};

TEST(FramePacing, TheLoopTakesItsClockFromThePresenter) {
    const struct Case {
        FramePacing pacing;
        uint64_t clockPeriod;
    } cases[] = {
        {{0, false}, 0},          // vsync off: the unlimited loop
        {{16667, false}, 16667},  // no vsync in the renderer: the frame clock at the display rate
        {{16667, true}, 12500},   // vsync: the display paces; the clock is only a backstop
    };
    for (const Case& c : cases) {
        PacedPresenter presenter;
        presenter.asked = c.pacing;
        FrameLoop loop;
        loop.begin(nullptr, nullptr, nullptr, nullptr, nullptr, &presenter);
        EXPECT_EQ(loop.clock.period, c.clockPeriod) << c.pacing.period;
        EXPECT_EQ(loop.pacing.showsAtDisplayRate, c.pacing.showsAtDisplayRate);
    }
    FrameLoop headless;
    headless.begin(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(headless.clock.period, 0u);
}

TEST(FramePacing, APacedLoopRestsOnlyAfterUnchangedFrames) {
    static Runtime runtime;
    ASSERT_TRUE(runtime.init());
    UiObject* root = UiObject::create(&runtime.uiPool, nullptr, 0, 0, 0, 1200, 800);
    for (bool paced : {true, false}) {
        PacedPresenter presenter;
        presenter.asked = FramePacing{paced ? 16667u : 0u, false};
        FrameLoop loop;
        loop.begin(&runtime, root, nullptr, nullptr, nullptr, &presenter);
        presenter.same = true;
        for (uint32_t i = 1; i < kRestAfterFrames; ++i) loop.runFrame(16);
        EXPECT_FALSE(loop.atRest());
        loop.runFrame(16);
        EXPECT_EQ(loop.atRest(), paced);  // the unlimited loop never rests
        presenter.same = false;           // something moved
        loop.runFrame(16);
        EXPECT_FALSE(loop.atRest());
    }
    UiObject::destroy(root);
}

TEST(FramePacing, TheInputQueueSaysWhenInputIsPending) {
    InputQueue queue;
    EXPECT_FALSE(queue.pending());
    ASSERT_TRUE(queue.push(MessageKeyDown, 0, 65));
    EXPECT_TRUE(queue.pending());
    InputMessage m;
    ASSERT_TRUE(queue.take(m));
    EXPECT_FALSE(queue.pending());
}

// Draws a frame numbered n into the hand-over's free buffer and hands it over.
bool handOverFrame(FrameHandover& h, uint32_t n) {
    for (size_t i = 0; i < h.pixels(); ++i) h.fillBuffer()[i] = n;
    return h.handOver();
}

TEST(FrameHandover, TheNewestFrameReplacesOneNotYetTaken) {
    FrameHandover h;
    h.reset(16);
    EXPECT_EQ(h.take(), nullptr);
    EXPECT_EQ(h.newest(), nullptr);
    EXPECT_TRUE(handOverFrame(h, 1));
    EXPECT_EQ(h.newest()[0], 1u);  // nothing pending: the shower needs waking
    const uint32_t* shown = h.take();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown[15], 1u);
    EXPECT_EQ(h.take(), nullptr);  // nothing new

    // Two frames before a take (a frame drawn just before a blocking step, then the next).
    EXPECT_TRUE(handOverFrame(h, 2));
    EXPECT_FALSE(handOverFrame(h, 3));
    EXPECT_EQ(h.newest()[0], 3u);
    // The frame being shown is never written while it is shown.
    EXPECT_EQ(shown[0], 1u);
    shown = h.take();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown[0], 3u);
    EXPECT_EQ(h.replaced(), 1u);
    EXPECT_EQ(h.handedOver(), 3u);
    // Many frames while one is shown: the shown one stays intact, the last one comes next.
    for (uint32_t n = 4; n < 10; ++n) handOverFrame(h, n);
    EXPECT_EQ(shown[7], 3u);
    EXPECT_EQ(h.take()[7], 9u);
    EXPECT_EQ(h.newest()[7], 9u);  // taken, still the newest
}

TEST(FrameHandover, WaitingForTheTakeEndsAtTheTakeOrTheTimeOut) {
    FrameHandover h;
    h.reset(4);
    EXPECT_TRUE(h.waitUntilTaken(0));  // nothing pending
    handOverFrame(h, 1);
    EXPECT_FALSE(h.waitUntilTaken(1000));
    std::thread shower([&] { h.take(); });
    EXPECT_TRUE(h.waitUntilTaken(60000000));  // bounded; the take ends it at once
    shower.join();
}

}  // namespace
