// The global random state. The updates retry their compare-and-exchange until no other thread
// has stepped in between, so each consumer gets its own consecutive stretch of the sequence.

#include "runtime/random_state.h"

std::atomic<uint64_t> globalRandomState{0};

void randomSeed(uint64_t v) {
    globalRandomState.store(randomSeedFormula(v));
}

void randomSetState(uint64_t state) {
    globalRandomState.store(state);
}

uint64_t randomState() {
    return globalRandomState.load();
}

uint64_t randomNext() {
    uint64_t old = globalRandomState.load();
    uint64_t next = randomStep(old);
    while (!globalRandomState.compare_exchange_weak(old, next)) next = randomStep(old);
    return next;
}

void randomNextMany(uint64_t* out, int n) {
    if (n <= 0) return;
    uint64_t old = globalRandomState.load();
    for (;;) {
        uint64_t state = old;
        for (int i = 0; i < n; ++i) {
            state = randomStep(state);
            out[i] = state;
        }
        if (globalRandomState.compare_exchange_weak(old, state)) return;
    }
}
