// Wall time of three QuarnScript programs built from the sources beside this file, each run to
// its end with an unlimited budget: an integer loop of 50,000,000 rounds (arith_loop.qs),
// recursive fib(32) (fib.qs) and the sieve of Eratosthenes to 200,000 ten times (sieve.qs).
// The counters give the instructions each program executes (fixed by the compiler) and the
// rate. compare_lua.sh times the same programs against Lua 5.4.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memory_pool.h"
#include "script/compiler/build_pipeline.h"
#include "script/machine/virtual_machine.h"

namespace {

// The sieve's 200,001 globals need more than the command line's default pool.
constexpr uint32_t machinePoolSize = 1u << 26;
constexpr uint32_t buildPoolSize = 1u << 20;

std::string sourceText(const char* name) {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/') + 1) + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> buildImage(const char* name) {
    std::vector<uint8_t> region(buildPoolSize);
    MemoryPool pool;
    pool.create(region.data(), buildPoolSize);
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    std::vector<uint8_t> bytes;
    const std::string text = sourceText(name);
    if (job.init(&pool) && job.addSource(text.c_str()) && job.build(image)) {
        bytes.assign(image.data(), image.data() + image.size());
    }
    image.release();
    job.release();
    return bytes;
}

std::vector<uint8_t>& machineRegion() {
    static std::vector<uint8_t> region(machinePoolSize);
    return region;
}

// A fresh machine over the region, started at MAIN.
bool prepare(MemoryPool& pool, VirtualMachine& vm, const std::vector<uint8_t>& image) {
    pool.create(machineRegion().data(), machinePoolSize);
    return vm.load(&pool, image.data(), static_cast<uint32_t>(image.size())) && vm.boot() &&
           vm.start(0, "MAIN");
}

// The exact instruction count of a whole run: slices, then single steps in the last slice.
int64_t countInstructions(const std::vector<uint8_t>& image) {
    constexpr int32_t slice = 1 << 16;
    MemoryPool pool;
    VirtualMachine vm;
    if (!prepare(pool, vm, image)) return -1;
    int64_t whole = 0;
    while (vm.run(slice) == RunBudget) ++whole;
    vm.release();
    if (!prepare(pool, vm, image)) return -1;
    for (int64_t k = 0; k < whole; ++k) vm.run(slice);
    int64_t count = whole * slice;
    while (vm.run(1) == RunBudget) ++count;
    vm.release();
    return count + 1;  // the last single step ended the thread
}

void runProgram(benchmark::State& state, const char* name, int32_t expected) {
    const std::vector<uint8_t> image = buildImage(name);
    if (image.empty()) {
        state.SkipWithError("the program does not build");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        MemoryPool pool;
        VirtualMachine vm;
        if (!prepare(pool, vm, image)) {
            state.SkipWithError("the image does not load");
            break;
        }
        state.ResumeTiming();
        const int32_t result = vm.run(-1);
        state.PauseTiming();
        const ValueCell& r1 = vm.threads[0].registers[1];
        if (result != RunEnded || !r1.isInteger() || r1.i != expected) {
            state.SkipWithError("the program gave a wrong result");
        }
        vm.release();
        state.ResumeTiming();
    }
    const int64_t instructions = countInstructions(image);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(instructions) * state.iterations(), benchmark::Counter::kIsRate);
}

void arithmeticLoop(benchmark::State& state) {
    runProgram(state, "arith_loop.qs", 100050000);
}
void recursiveFib(benchmark::State& state) {
    runProgram(state, "fib.qs", 2178309);
}
void sieveTenTimes(benchmark::State& state) {
    runProgram(state, "sieve.qs", 17984);
}

BENCHMARK(arithmeticLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(recursiveFib)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(sieveTenTimes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
