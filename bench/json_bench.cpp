// Loading and releasing JSON documents of many small objects: the release order decides how
// long the pool's free-range table grows, so this shows whether release stays linear.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/json.h"

namespace {

std::string manyObjects(int count) {
    std::string text = "{\"a\":[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ",";
        text += "{\"k\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
    }
    return text + "]}";
}

void BM_LoadAndRelease(benchmark::State& state) {
    const std::string text = manyObjects(static_cast<int>(state.range(0)));
    std::vector<uint8_t> region(64u << 20);
    for (auto _ : state) {
        MemoryPool pool;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        JsonDocument document;
        document.init(&pool);
        if (!document.load(text.c_str())) state.SkipWithError("load failed");
        document.release();
        benchmark::DoNotOptimize(pool.freeCount);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadAndRelease)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
