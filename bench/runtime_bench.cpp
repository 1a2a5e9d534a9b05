// Runtime benchmarks: the memory pool under the allocation patterns the system produces
// (stack-like scratch use, queues, and long-lived blocks freed in any order) and placeholder
// formatting of the messages, file names and assembly lines built every frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"

namespace {

// Two groups of benchmarks work over one static 64 MiB region. The pool group prepares block sizes
// and a free order, creates a local MemoryPool over the region and times allocating and freeing,
// in whole batches or as steady churn. The formatting group writes into a stack buffer or into a
// DynString that draws on formatPool. Pools over the region hand out the same bytes, so only one
// of them may have live blocks at a time; formatPool is created once, after the pool benchmarks,
// which are registered first.
constexpr uint32_t regionSize = 64u << 20;

// The vector is static, so it is allocated and zeroed once, on the first call; later calls return
// the same address, with whatever bytes the last user left there.
uint8_t* sharedRegion() {
    static std::vector<uint8_t> region(regionSize);
    return region.data();
}

// Block sizes as the containers ask for them: small strings and vectors, now and then a
// larger buffer.
std::vector<uint32_t> mixedSizes(size_t count, uint32_t seed) {
    // A fixed seed gives the same sizes on every run, so timings can be compared; another standard
    // library may map the same random numbers to other sizes.
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> small(8, 128);
    std::uniform_int_distribution<uint32_t> large(256, 4096);
    std::vector<uint32_t> sizes(count);
    // About one block in eight is large, which makes the mean size near 332 bytes. Even 8,192
    // blocks of the largest size, 4,096 bytes, would take 32 MiB, half of the region.
    for (uint32_t& s : sizes) s = random() % 8 == 0 ? large(random) : small(random);
    return sizes;
}

enum class FreeOrder { Lifo, Fifo, Random };

// Each round allocates count blocks and then frees them all in the prepared order. Sizes and order
// are worked out before the timed loop, so only the pool's own work is measured.
void poolPattern(benchmark::State& state, FreeOrder order, bool mixed) {
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> sizes = mixed ? mixedSizes(count, 1) : std::vector<uint32_t>(count, 64);
    std::vector<size_t> freeOrder(count);
    // Fifo keeps this order as it is. With four blocks, Fifo frees 0, 1, 2, 3 and Lifo frees 3, 2,
    // 1, 0.
    for (size_t i = 0; i < count; ++i) freeOrder[i] = i;
    if (order == FreeOrder::Lifo) std::reverse(freeOrder.begin(), freeOrder.end());
    if (order == FreeOrder::Random)
        std::shuffle(freeOrder.begin(), freeOrder.end(), std::mt19937(2));
    std::vector<void*> blocks(count);
    MemoryPool pool;
    for (auto _ : state) {
        // Every round starts from a newly created pool, so the cost of create is part of the
        // measured time.
        pool.create(sharedRegion(), regionSize);
        for (size_t i = 0; i < count; ++i) {
            blocks[i] = pool.allocate(sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (size_t i : freeOrder) pool.free(blocks[i]);
        benchmark::ClobberMemory();
    }
    // Checked after the timed loop so that the check costs nothing there; it sees the pool as the
    // last round left it.
    if (pool.liveCount != 0 || !pool.consistent()) state.SkipWithError("pool left inconsistent");
    // One item is an allocation together with its free.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_PoolLifoFixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Lifo, false);
}
void BM_PoolLifoMixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Lifo, true);
}
void BM_PoolFifoFixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Fifo, false);
}
void BM_PoolFifoMixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Fifo, true);
}
void BM_PoolRandomFixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Random, false);
}
void BM_PoolRandomMixed(benchmark::State& s) {
    poolPattern(s, FreeOrder::Random, true);
}
BENCHMARK(BM_PoolLifoFixed)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_PoolLifoMixed)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_PoolFifoFixed)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_PoolFifoMixed)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_PoolRandomFixed)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_PoolRandomMixed)->Arg(64)->Arg(1024)->Arg(8192);

// A steady working set: each step frees a random live block and allocates a new one of a
// random size, so the first-fit search of the free-range table is exercised.
void BM_PoolChurnMixed(benchmark::State& state) {
    const size_t live = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> sizes = mixedSizes(4096, 3);
    std::mt19937 random(4);
    MemoryPool pool;
    pool.create(sharedRegion(), regionSize);
    std::vector<void*> blocks(live);
    // The table has 4,096 sizes, so with 8,192 live blocks the second half repeats the sizes of
    // the first.
    for (size_t i = 0; i < live; ++i) blocks[i] = pool.allocate(sizes[i % sizes.size()]);
    size_t step = 0;
    for (auto _ : state) {
        size_t victim = random() % live;
        // Freeing before allocating keeps the number of live blocks constant and lets the new
        // block use the gap just opened.
        pool.free(blocks[victim]);
        blocks[victim] = pool.allocate(sizes[step++ % sizes.size()]);
        benchmark::DoNotOptimize(blocks[victim]);
    }
    // Read while the working set is still live, so that it shows how fragmented the churn left the
    // pool; after the frees below it would describe an emptied one.
    state.counters["freeRanges"] = pool.freeCount;
    for (void* b : blocks) pool.free(b);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PoolChurnMixed)->Arg(64)->Arg(1024)->Arg(8192);

// The pool is created on the first call only. Creating it again would reset it under any string
// that still holds a block.
MemoryPool& formatPool() {
    static MemoryPool pool;
    static bool ready = false;
    if (!ready) {
        pool.create(sharedRegion(), regionSize);
        ready = true;
    }
    return pool;
}

void BM_FormatIntoInteger(benchmark::State& state) {
    char buffer[256];
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatInto(buffer, sizeof buffer, "keys[%1].key", n++));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatIntoInteger);

void BM_FormatIntoFloat(benchmark::State& state) {
    char buffer[256];
    float ratio = 12.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatInto(buffer, sizeof buffer, "%1 wins of %2, %3.1%%",
                                            int32_t{37}, int32_t{80}, ratio));
        // A quarter is exact in binary, so the value goes 12.5, 12.75, 13.0 without rounding
        // error, up to 4,194,304, where a float can no longer take so small a step.
        ratio += 0.25f;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatIntoFloat);

void BM_FormatIntoText(benchmark::State& state) {
    char buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatInto(buffer, sizeof buffer, "database/%1", "publisher-key"));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatIntoText);

void BM_FormatIntoMixed(benchmark::State& state) {
    char buffer[256];
    int32_t line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatInto(buffer, sizeof buffer,
                                            "%1(%2): error: %3 near %4 (%5.2)", "bot.qs", line++,
                                            "undeclared name", "speed", 3.14159f));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatIntoMixed);

void BM_DynStringFormatInteger(benchmark::State& state) {
    DynString text;
    // One string serves all rounds, so init and free stay outside the measured time.
    text.init(&formatPool());
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.format("MOV R2,LOCAL[%1]\n", n++));
    }
    // The pool outlives this benchmark, so a block not given back here would stay live during the
    // ones that follow.
    text.free();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynStringFormatInteger);

void BM_DynStringFormatFloat(benchmark::State& state) {
    DynString text;
    text.init(&formatPool());
    float value = 0.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.format("MOV R1,%1.4\n", value));
        value += 1.25f;
    }
    text.free();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynStringFormatFloat);

void BM_DynStringFormatText(benchmark::State& state) {
    DynString text;
    text.init(&formatPool());
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.format("CALL %1\n", "_move_towards_enemy"));
    }
    text.free();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynStringFormatText);

void BM_DynStringFormatMixed(benchmark::State& state) {
    DynString text;
    text.init(&formatPool());
    int32_t wins = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.format("%1 by %2: %3 wins, %4 battles, %5.1%%", "Sweeper",
                                             "anonymous", wins++, int32_t{1023}, 48.75f));
    }
    text.free();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynStringFormatMixed);

}  // namespace
