#pragma once
// The frame loop: every frame it turns the queued window input into UiEvents for the object
// tree, advances the tree by the elapsed milliseconds, clears the render surface to 0xFF303030,
// renders the tree into it and presents it. It runs on the frame thread of a window (the SDL
// backend) or, for a server without a display, on the main thread of the headless backend.
//
// What it is handed (FrameLoop::begin):
//   - the Runtime: the window size it scales input by, the render surface it draws into;
//   - the root UiObject: the tree it updates and renders;
//   - the application's event entry, which every produced event passes through; a null entry
//     is the standard one (standardEventEntry: the resize rule, then dispatch to the root);
//   - the InputQueue it drains (written by the thread that pumps window events);
//   - a Presenter, the backend's presentation, or null when nothing is shown.
//
// Shared state: the frame loop owns the object tree, the render surface and the Runtime once it
// runs; the only thing it shares is the InputQueue (see input_queue.h) and what the Presenter
// says it shares.

#include <atomic>
#include <cstdint>

#include "platform/event_mapping.h"
#include "platform/frame_clock.h"
#include "platform/input_queue.h"
#include "platform/runtime_layout.h"

struct UiObject;
struct UiEvent;

// The application's event entry: called on the frame thread with every produced event.
using FrameEventEntry = void (*)(void* application, const UiEvent& event);

// How a presentation wants its frames paced. A period of 0 is the unlimited loop (a yield
// between frames). With a period and showsAtDisplayRate false, the frame clock runs at that
// period. With showsAtDisplayRate true the presentation waits for the display itself (vsync):
// the loop then waits until its last frame was taken (awaitDisplay), and the frame clock at
// three quarters of the period only stops a display that does not really wait from running
// the loop unbounded.
struct FramePacing {
    uint64_t period = 0;  // microseconds
    bool showsAtDisplayRate = false;
};

// The frame clock's period for a pacing.
uint64_t frameClockPeriod(const FramePacing& pacing);

// The backend's presentation of the render surface, called on the frame thread.
struct Presenter {
    virtual ~Presenter() = default;
    virtual FramePacing pacing() const { return FramePacing{}; }
    // With showsAtDisplayRate: returns once the last presented frame was taken for the display,
    // or after a bounded wait.
    virtual void awaitDisplay() {}
    // True when the last present found the same picture as the frame before and showed nothing.
    virtual bool lastFrameUnchanged() const { return false; }
    // Shows the surface scaled to the presented size. Byte 0 of each pixel is red.
    virtual void present(const Surface& surface) = 0;
    // The client area is now width x height (after the resize event has been dispatched).
    virtual void resize(uint32_t width, uint32_t height) = 0;
};

// The standard event entry: a WindowResize makes the render surface again (Runtime's resize
// rule), then every event is dispatched to the root.
void standardEventEntry(Runtime& runtime, UiObject* root, const UiEvent& event);

constexpr Color kFrameBackground = 0xFF303030u;

// A paced loop whose frames have not changed for this many frames is at rest: it then draws a
// frame only every kRestIntervalMicroseconds, or at once when input arrives, which it looks for
// every period. Anything that moves by itself ends the rest with its first changed frame.
constexpr uint32_t kRestAfterFrames = 30;
constexpr uint64_t kRestIntervalMicroseconds = 250000;

struct FrameLoop {
    Runtime* runtime = nullptr;
    UiObject* root = nullptr;
    void* application = nullptr;
    FrameEventEntry eventEntry = nullptr;
    InputQueue* queue = nullptr;
    Presenter* presenter = nullptr;
    EventMapper mapper;
    uint32_t frameStart = 0;  // clock at the start of the last frame
    uint64_t frames = 0;      // frames run so far
    FramePacing pacing;       // the presenter's, taken at begin
    FrameClock clock;
    uint32_t unchangedFrames = 0;  // presented frames in a row that showed nothing new

    // Paced and unchanged for kRestAfterFrames frames.
    bool atRest() const { return clock.period > 0 && unchangedFrames >= kRestAfterFrames; }

    void begin(Runtime* runtime, UiObject* root, void* application, FrameEventEntry eventEntry,
               InputQueue* queue, Presenter* presenter);
    // One frame: elapsed time, drain the queue, update, clear, render, present.
    void runFrame();
    // One frame with a given elapsed time (benchmarks and tests drive the clock themselves).
    void runFrame(uint32_t elapsed);
    // Frames until stop becomes true (never, for a null stop). Between frames the loop waits as
    // the presenter's pacing asks; unpaced it yields the processor, or sleeps
    // pauseMilliseconds when that is above 0 (the headless server).
    void run(const std::atomic<bool>* stop, uint32_t pauseMilliseconds);

    // Delivers one queued message as the events it produces (the drain step for one slot).
    void deliver(const InputMessage& message);
};
