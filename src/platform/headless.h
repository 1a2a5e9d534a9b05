#pragma once
// The headless backend: a server on a machine without a display runs the same frame loop with
// nothing to present, on the calling thread, until the process is asked to stop (SIGINT or
// SIGTERM). Between frames it sleeps, since no one watches the frames.

#include <cstdint>

#include "platform/frame_loop.h"

constexpr uint32_t kHeadlessPauseMilliseconds = 10;

// Runs frames until SIGINT or SIGTERM arrives; returns after the frame in progress.
void runHeadless(FrameLoop& loop);

// The stop request that the signals set; tests and embedders may set it too.
std::atomic<bool>& headlessStopRequest();
