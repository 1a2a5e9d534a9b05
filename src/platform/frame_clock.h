#pragma once
// The frame clock: paces the frame loop to the display's refresh rate when the presentation
// does not wait for the display itself. It keeps the frames on a fixed grid of one period each,
// so the rate does not drift with the work of a frame; a frame that starts more than a period
// late (a blocking synchronisation, a slow battle step) starts the grid again from now, so a
// stall is never followed by a burst of frames. Motion stays time-based: the frame loop still
// passes the real elapsed milliseconds to the tree.
//
// It only computes; the caller reads the clock and sleeps, so it is tested with any clock.

#include <cstdint>

// The refresh rate a display that reports none (0, or a value beyond sense) is paced at.
constexpr uint32_t kDefaultRefreshRate = 60;

// One period in microseconds for a refresh rate in hertz; the default rate for 0 or a rate
// above 1000.
uint64_t framePeriodMicroseconds(uint32_t refreshRate);

struct FrameClock {
    uint64_t period = 0;    // microseconds; 0 paces nothing (the unlimited loop)
    uint64_t deadline = 0;  // when the next frame may start; 0 before the first frame
    bool started = false;

    // How long to wait, given the clock now (microseconds), before the next frame starts; moves
    // the deadline on by one period.
    uint64_t waitBeforeNextFrame(uint64_t now);
};
