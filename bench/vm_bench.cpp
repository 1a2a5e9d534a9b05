// Instructions per second of the script machine on three endless loops, each run in budgets of
// one million instructions: integer arithmetic with compare-and-jump, float arithmetic, and
// string building (appends, a copy of a constant and a length per round).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "runtime/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/machine/virtual_machine.h"

namespace {

// Three assembly programs go through one routine, runLoop. It sets up the pool, image and machine
// outside the timed loop, starts thread 0 at MAIN, and then calls vm.run again and again, each
// call going on from where the last one stopped. The programs have no exit, so RunBudget is the
// one result that counts as success.
const char* const integerLoop =
    ".STACK 8\nEXPORT FUNCTION MAIN:\nMOV R1, 0\nMOV R2, 1\nMOV R3, 0\n"
    "LOOP:\nADD R1, 3\nMUL R2, 7\nSUB R2, R1\nAND R2, 65535\nADD R3, 1\n"
    "JL R3, 1000, LOOP\nMOV R3, 0\nJMP LOOP\n";

// R1 tends to 1 and R2 to 3.375, so the values stay bounded and the jump at -1000.0 is taken every
// time.
const char* const floatLoop =
    ".STACK 8\nEXPORT FUNCTION MAIN:\nMOV R1, 1.5\nMOV R2, 0.25\n"
    "LOOP:\nMUL R1, 0.999\nADD R1, 0.001\nADD R2, R1\nDIV R2, 1.25\nSUB R2, 0.125\n"
    "JGE R2, -1000.0, LOOP\nMOV R2, 0.25\nJMP LOOP\n";

// An outer round is 2 + 64 * 4 + 2 = 260 instructions. Setting R1 back to "start" keeps the string
// from growing without end.
const char* const stringLoop =
    ".STACK 8\nEXPORT FUNCTION MAIN:\nMOV R4, 120\n"
    "LOOP:\nMOV R1, \"start\"\nMOV R3, 0\n"
    "INNER:\nSTRCAT R1, \"ab\"\nSTRCAT R1, R4\nADD R3, 1\nJL R3, 64, INNER\n"
    "STRLEN R2, R1\nJMP LOOP\n";

constexpr int32_t budget = 1000000;

void runLoop(benchmark::State& state, const char* program) {
    static std::vector<uint8_t> region(1u << 24);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    ByteBuffer image;
    image.init(&pool);
    if (!assemble(&pool, program, image)) {
        state.SkipWithError("the program does not assemble");
        return;
    }
    VirtualMachine vm;
    if (!vm.load(&pool, image.data, static_cast<uint32_t>(image.size)) || !vm.start(0, "MAIN")) {
        state.SkipWithError("the image does not load");
        return;
    }
    for (auto _ : state) {
        if (vm.run(budget) != RunBudget) {
            state.SkipWithError("the loop stopped");
            break;
        }
    }
    // Full budgets can be counted because a run that stops early ends the benchmark with an error.
    state.SetItemsProcessed(state.iterations() * int64_t{budget});
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * budget, benchmark::Counter::kIsRate);
    vm.release();
    image.release();
}

void integerArithmetic(benchmark::State& state) {
    runLoop(state, integerLoop);
}
void floatArithmetic(benchmark::State& state) {
    runLoop(state, floatLoop);
}
void stringBuilding(benchmark::State& state) {
    runLoop(state, stringLoop);
}

BENCHMARK(integerArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(floatArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(stringBuilding)->Unit(benchmark::kMillisecond);

}  // namespace
