#pragma once
// Observer mode of the battle page: with F8 the page keeps starting battles between two
// programs of the client table chosen at random, 3.6 seconds after the previous one ended, a
// pastime for a screen that nobody operates. This is the mode's clock and its draw; the battle
// page starts the battles.

#include <cstdint>

struct ObserverState {
    int32_t on = 0;      // observer mode flag
    uint32_t clock = 0;  // milliseconds since the last battle ended while observing
};

// The pause between two observed battles.
constexpr uint32_t kObserverPause = 3600;

// Flips the mode and restarts its clock; returns the new mode.
bool observerToggle(ObserverState& observer);

// A frame of elapsed milliseconds while the battle is finished. True when a new battle is due:
// first and second are then the table entries of its two sides (count >= 2). With fewer than
// two entries nothing is ever due, though the clock still runs and restarts.
bool observerAdvance(ObserverState& observer, uint32_t elapsed, int32_t count, int32_t& first,
                     int32_t& second);

// The two sides drawn from the global random state: r1 = next(state), r2 = next(r1); each
// index is ((r mod 2^24) / 10) mod count. When both are the same entry the state is advanced
// once more (and the program then fights itself).
void observerDraw(int32_t count, int32_t& first, int32_t& second);
