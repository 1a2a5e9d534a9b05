// Observer mode's clock and its random draw of two programs.

#include "game/observer.h"

#include "runtime/random_state.h"

// Times the pause between observed battles and draws the two sides; observerAdvance runs the clock
// and calls observerDraw once a pause is over.
bool observerToggle(ObserverState& observer) {
    observer.on = observer.on ? 0 : 1;
    observer.clock = 0;
    return observer.on != 0;
}

void observerDraw(int32_t count, int32_t& first, int32_t& second) {
    uint64_t r[2];
    randomNextMany(r, 2);
    const uint64_t n = static_cast<uint64_t>(count);
    // With count 5, a remainder of 123 gives 12, then entry 2. The count must not be zero.
    first = static_cast<int32_t>(((r[0] % 0x1000000u) / 10u) % n);
    second = static_cast<int32_t>(((r[1] % 0x1000000u) / 10u) % n);
    if (first == second) randomNext();
}

bool observerAdvance(ObserverState& observer, uint32_t elapsed, int32_t count, int32_t& first,
                     int32_t& second) {
    if (!observer.on) return false;
    observer.clock += elapsed;
    if (observer.clock < kObserverPause) return false;
    // Time beyond the pause is dropped, not carried over.
    observer.clock = 0;
    if (count < 2) return false;
    observerDraw(count, first, second);
    return true;
}
