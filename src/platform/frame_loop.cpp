// The frame thread's body: elapsed time, the drain of the input queue, update, clear, render,
// present, and the wait the presentation's pacing asks for (the display's rate, or a yield in
// the unlimited loop); all motion is driven by the elapsed time, whatever the rate.

#include "platform/frame_loop.h"

#include "platform/clock.h"
#include "ui/ui_object.h"

namespace {

// Turns queued input into tree events and drives each frame from update to presentation. begin
// comes first, as it stores the runtime and root the frames use and derives the clock's period
// from the presenter's pacing. run then repeats runFrame, which drains the queue through deliver
// before it updates, renders and presents. The presenter's answer about unchanged pictures feeds
// atRest, which lets run stretch the gap between frames.
UiEvent toUiEvent(const MappedEvent& m) {
    switch (m.type) {
        case MappedKeyDown: {
            UiEvent e = UiEvent::withValue(KeyDown, m.key);
            e.setModifiers(m.modifiers);
            return e;
        }
        case MappedStringInput:
            return UiEvent::withPointer(StringInput, m.text);
        default:
            return UiEvent::cursor(m.type, m.x, m.y, m.wheelDelta);
    }
}

}  // namespace

void standardEventEntry(Runtime& runtime, UiObject* root, const UiEvent& event) {
    if (event.type == WindowResize) runtime.applyWindowResize(event.x(), event.y());
    uiDispatch(root, event);
}

uint64_t frameClockPeriod(const FramePacing& pacing) {
    // A period of 16667 gives 12500, short enough that a display which really waits sets the rate
    // itself.
    return pacing.showsAtDisplayRate ? pacing.period * 3 / 4 : pacing.period;
}

void FrameLoop::begin(Runtime* frameRuntime, UiObject* frameRoot, void* frameApplication,
                      FrameEventEntry frameEntry, InputQueue* frameQueue,
                      Presenter* framePresenter) {
    runtime = frameRuntime;
    root = frameRoot;
    application = frameApplication;
    eventEntry = frameEntry;
    queue = frameQueue;
    presenter = framePresenter;
    mapper = EventMapper();
    frameStart = clockMilliseconds();
    frames = 0;
    // Without a presenter the period is 0, so the clock asks for no wait and atRest stays false.
    pacing = presenter != nullptr ? presenter->pacing() : FramePacing{};
    clock = FrameClock{};
    clock.period = frameClockPeriod(pacing);
    unchangedFrames = 0;
}

void FrameLoop::deliver(const InputMessage& message) {
    // Worked out for each message, because a resize delivered earlier in the same drain may have
    // changed these sizes.
    float sx = static_cast<float>(runtime->surfaceWidth) / static_cast<float>(runtime->windowWidth);
    float sy =
        static_cast<float>(runtime->surfaceHeight) / static_cast<float>(runtime->windowHeight);
    MappedEvent mapped[2];
    int32_t n = mapper.translate(message, sx, sy, mapped);
    for (int32_t i = 0; i < n; ++i) {
        UiEvent event = toUiEvent(mapped[i]);
        if (eventEntry != nullptr) {
            eventEntry(application, event);
        } else {
            standardEventEntry(*runtime, root, event);
        }
        // The presentation follows the client area once the tree has seen the new size.
        if (mapped[i].type == MappedWindowResize && presenter != nullptr) {
            presenter->resize(static_cast<uint32_t>(mapped[i].x),
                              static_cast<uint32_t>(mapped[i].y));
        }
    }
}

void FrameLoop::runFrame() {
    uint32_t now = clockMilliseconds();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32.
    uint32_t elapsed = now - frameStart;
    frameStart = now;
    runFrame(elapsed);
}

void FrameLoop::runFrame(uint32_t elapsed) {
    // Messages queued while draining are taken in the same pass, lowest slot first.
    if (queue != nullptr) {
        InputMessage message;
        while (queue->take(message)) deliver(message);
    }
    // Runs even when the surface is empty, so the tree keeps advancing while nothing can be drawn.
    uiUpdatePass(root, elapsed);
    Surface& surface = runtime->renderSurface;
    if (!surface.empty()) {
        surface.fillRaw(0, 0, surface.width - 1, surface.height - 1, kFrameBackground);
        uiRenderPass(surface, root, elapsed);
        if (presenter != nullptr) {
            presenter->present(surface);
            unchangedFrames = presenter->lastFrameUnchanged() ? unchangedFrames + 1 : 0;
        }
    }
    ++frames;
}

void FrameLoop::run(const std::atomic<bool>* stop, uint32_t pauseMilliseconds) {
    // Taken again here so that time spent between begin and run does not count as the first
    // frame's elapsed time.
    frameStart = clockMilliseconds();
    while (stop == nullptr || !stop->load(std::memory_order_acquire)) {
        runFrame();
        // Comes before the clock is read, so time spent waiting for the display shortens or
        // removes the clock's own wait.
        if (pacing.showsAtDisplayRate && presenter != nullptr) presenter->awaitDisplay();
        const uint64_t wait = clock.waitBeforeNextFrame(clockMicroseconds());
        if (wait > 0) {
            sleepMicroseconds(wait);
        } else {
            sleepMilliseconds(pauseMilliseconds);
        }
        if (atRest()) {
            const uint64_t end = clockMicroseconds() + kRestIntervalMicroseconds;
            // Sleeping one period at a time lets input end the rest early. atRest requires a
            // period above 0, so each step really sleeps. The next runFrame measures from
            // frameStart and so includes the rest in its elapsed time.
            while (clockMicroseconds() < end && (queue == nullptr || !queue->pending())) {
                sleepMicroseconds(clock.period);
            }
        }
    }
}
