// The frame clock's grid: one deadline per period, restarted from now after a stall.

#include "platform/frame_clock.h"

uint64_t framePeriodMicroseconds(uint32_t refreshRate) {
    if (refreshRate == 0 || refreshRate > 1000) refreshRate = kDefaultRefreshRate;
    return (1000000u + refreshRate / 2) / refreshRate;
}

uint64_t FrameClock::waitBeforeNextFrame(uint64_t now) {
    if (period == 0) return 0;
    if (!started || now >= deadline + period) {
        // The first frame, or one more than a period late: the grid starts again here.
        started = true;
        deadline = now + period;
        return 0;
    }
    if (now >= deadline) {
        // A little late: the next frame keeps its place on the grid.
        deadline += period;
        return 0;
    }
    const uint64_t wait = deadline - now;
    deadline += period;
    return wait;
}
