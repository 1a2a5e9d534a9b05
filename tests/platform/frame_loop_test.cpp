// The frame loop over a real object tree: the order of a frame's steps, input delivered
// through the event entry and scaled by the window size, the resize rule, and presentation.

#include "platform/frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_object.h"

namespace {

// What the callbacks saw, in one shared order: the presenter appends to the same steps list as the
// tree, so the order between them can be compared.
struct Trace {
    std::vector<std::string> steps;
    std::vector<UiEvent> events;
    Color pixelAtRender = 0;
};

// The update and render callbacks have no user parameter, so they reach the current test's log
// through this pointer. SetUp sets it before any frame runs.
Trace* trace = nullptr;

void recordEvent(UiObject*, UiEvent event, void*) {
    trace->events.push_back(event);
    trace->steps.push_back("event " + std::to_string(event.type));
}

void recordUpdate(UiObject*, uint32_t elapsed) {
    trace->steps.push_back("update " + std::to_string(elapsed));
}

// Reads the pixel before drawing over it, so the log holds what the surface contained when the
// render pass began. The fill then covers the pixel at 0, 0 that the presenter reads.
void recordRender(Surface& surface, UiObject*, uint32_t elapsed) {
    trace->pixelAtRender = surface.pixel(5, 5);
    surface.fillRaw(0, 0, 9, 9, 0xFF0000FFu);
    trace->steps.push_back("render " + std::to_string(elapsed));
}

struct FakePresenter : Presenter {
    std::vector<std::string>* steps = nullptr;
    Color firstPixel = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    void present(const Surface& surface) override {
        firstPixel = surface.pixel(0, 0);
        steps->push_back("present");
    }
    void resize(uint32_t w, uint32_t h) override {
        width = w;
        height = h;
        steps->push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
};

// The runtime and the queue are static and outlive each test, while the log, presenter and loop
// are new every time. SetUp initialises the runtime again, but a message left in the queue would
// reach the next test, so a test that pushes input must also run a frame.
class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.init());
        trace = &log;
        root = UiObject::createWith(&runtime.uiPool, nullptr, 0, 0, 0, 1200, 800, 0, recordUpdate,
                                    recordRender, nullptr, nullptr, 0);
        ASSERT_NE(root, nullptr);
        // Registered for any event, so the log also shows events a test did not expect.
        ASSERT_TRUE(root->addHandler(UiAnyEvent, recordEvent, nullptr));
        presenter.steps = &log.steps;
        loop.begin(&runtime, root, nullptr, nullptr, &queue, &presenter);
    }

    static Runtime runtime;
    static InputQueue queue;
    Trace log;
    UiObject* root = nullptr;
    FakePresenter presenter;
    FrameLoop loop;
};

Runtime FrameLoopTest::runtime;
InputQueue FrameLoopTest::queue;

TEST_F(FrameLoopTest, AFrameDispatchesUpdatesClearsRendersAndPresentsInThatOrder) {
    queue.push(MessageKeyDown, 0, 119);
    queue.push(MessageCharacter, 0, 'q');
    loop.runFrame(16);
    // Event 15 is the key press and 11 the character. Both come before the update, so a frame
    // already reflects the input that was waiting when it started.
    std::vector<std::string> expected = {"event 15", "event 11", "update 16", "render 16",
                                         "present"};
    EXPECT_EQ(log.steps, expected);
    EXPECT_EQ(log.pixelAtRender, kFrameBackground);  // cleared before the render pass
    EXPECT_EQ(presenter.firstPixel, 0xFF0000FFu);    // presented after it
    EXPECT_EQ(log.events[0].value(), 119);
    EXPECT_STREQ(log.events[1].text(), "q");
    EXPECT_EQ(loop.frames, 1u);
}

// The surface stays at 1200 x 800 while the window shrinks to 600 x 400, so later positions are
// multiplied by 1200 / 600 and 800 / 400.
TEST_F(FrameLoopTest, ResizeGoesThroughTheEntryThenThePresentationAndScalesLaterInput) {
    queue.push(MessageSize, packWords(600, 400), 0);
    loop.runFrame(1);
    // The update, render and present steps follow the two checked here, so the list is longer than
    // 2.
    ASSERT_GE(log.steps.size(), 2u);
    EXPECT_EQ(log.steps[0], "event 19");
    EXPECT_EQ(log.steps[1], "resize 600x400");
    EXPECT_FLOAT_EQ(log.events[0].x(), 600.0f);
    EXPECT_FLOAT_EQ(log.events[0].y(), 400.0f);
    EXPECT_EQ(runtime.windowWidth, 600u);
    EXPECT_EQ(runtime.windowHeight, 400u);
    EXPECT_EQ(runtime.renderSurface.width, 1200);

    // Drops the resize event, leaving just the second frame's input to count.
    log.events.clear();
    queue.push(MessageLeftDown, packWords(300, 200), 0);
    queue.push(MessageLeftUp, packWords(300, 200), 0);
    loop.runFrame(1);
    ASSERT_EQ(log.events.size(), 3u);
    // The press at 300, 200 arrives as 600, 400, and so do the click and the release.
    EXPECT_EQ(log.events[0].type, static_cast<uint32_t>(CursorDown));
    EXPECT_EQ(log.events[1].type, static_cast<uint32_t>(CursorClick));
    EXPECT_EQ(log.events[2].type, static_cast<uint32_t>(CursorUp));
    for (const UiEvent& e : log.events) {
        EXPECT_FLOAT_EQ(e.x(), 600.0f);
        EXPECT_FLOAT_EQ(e.y(), 400.0f);
    }
}

TEST_F(FrameLoopTest, AnApplicationEntrySeesEveryEventInsteadOfTheStandardOne) {
    struct Seen {
        std::vector<uint32_t> types;
    } seen;
    loop.application = &seen;
    // The lambda captures nothing; it finds its state through the user pointer, which is
    // loop.application.
    loop.eventEntry = [](void* user, const UiEvent& event) {
        static_cast<Seen*>(user)->types.push_back(event.type);
    };
    queue.push(MessageSize, packWords(800, 600), 0);
    queue.push(MessageWheel, packWords(10, 10), packWords(0, 120));
    loop.runFrame(1);
    EXPECT_EQ(seen.types, (std::vector<uint32_t>{WindowResize, CursorWheel}));
    EXPECT_TRUE(log.events.empty());  // the tree got nothing: the entry did not pass it on
    // The window size in the runtime is left alone when the standard entry is replaced, so an
    // application entry that wants it updated has to see to that itself.
    EXPECT_EQ(runtime.windowWidth, 1200u);
    EXPECT_EQ(presenter.width, 800u);  // the presentation still follows the window
}

TEST_F(FrameLoopTest, HeadlessFramesRunWithoutPresentation) {
    // With no presenter the frame still updates and renders; only the last step drops out.
    loop.presenter = nullptr;
    loop.runFrame(5);
    EXPECT_EQ(log.steps, (std::vector<std::string>{"update 5", "render 5"}));
}

TEST_F(FrameLoopTest, RunStopsWhenAsked) {
    // Already true on entry: the loop has to look at the flag before its first frame, not after
    // it.
    std::atomic<bool> stop{true};
    loop.run(&stop, 0);
    EXPECT_EQ(loop.frames, 0u);
}

}  // namespace
