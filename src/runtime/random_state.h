#pragma once
// The global random state of the process: one 64-bit value, seeded at start from the clock and
// advanced by the particle launcher, the battle page's observer mode and the server's handshake
// challenge, which run on the frame thread and on the server's connection threads.
//
// Shared state: globalRandomState. Every change is one compare-and-exchange, so consumers on
// several threads never lose or repeat a step.

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> globalRandomState;

// One step of the generator: (state * 314159269 + 453806245) mod 2^31.
constexpr uint64_t randomStep(uint64_t state) {
    return (state * 314159269u + 453806245u) % 0x80000000u;
}

// The seeding formula: (v * 16807 + 1) mod 0xEFFFFFFF, in unsigned 64-bit arithmetic.
constexpr uint64_t randomSeedFormula(uint64_t v) {
    return (v * 16807u + 1u) % 0xEFFFFFFFu;
}

// Sets the state to randomSeedFormula(v).
void randomSeed(uint64_t v);
void randomSetState(uint64_t state);
uint64_t randomState();

// Advances the state one step and returns the new state.
uint64_t randomNext();

// Advances the state n steps as one update, writing each successive state to out[0 ... n-1];
// n <= 0 does nothing.
void randomNextMany(uint64_t* out, int n);
