// Scoring run benchmark: every program against every other one, headless, as the server's
// scoring run plays them, for 64 and 256 programs on 1 thread and on every processor, and for
// a full table of 1,024 (523,776 battles) on every processor. The programs are the four sample
// bots, each entered many times (the scoring seeds make their games differ).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "contest/server.h"
#include "contest/server_scoring.h"
#include "platform/threads.h"

namespace {

std::vector<ProgramRecord> botRecords() {
    std::vector<ProgramRecord> records;
    for (const char* name : {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"}) {
        // The bots beside this file's folder in the source tree.
        std::string here = __FILE__;
        std::string folder = here.substr(0, here.rfind("/bench/")) + "/bots/";
        std::ifstream in(folder + name, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ProgramRecord r;
        r.clear();
        r.setName(name);
        std::vector<uint8_t> region(recordBuildPoolSize);
        MemoryPool pool;
        pool.create(region.data(), recordBuildPoolSize);
        BuildJob job;
        buildRecordProgram(r, source.c_str(), static_cast<uint32_t>(source.size()), pool, job);
        records.push_back(r);
    }
    return records;
}

void scoringRun(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    int32_t threads = static_cast<int32_t>(state.range(1));
    if (threads == 0) threads = processorCount();
    const std::vector<ProgramRecord> bots = botRecords();
    std::vector<ProgramRecord> records(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) records[static_cast<size_t>(i)] = bots[i % 4];
        uint64_t seed = 1;
        if (!scoringPlayAll(records.data(), count, &seed, threads, nullptr, ScoringReport{})) {
            state.SkipWithError("the scoring data is in use");
        }
    }
    state.counters["battles"] = count * (count - 1) / 2;
    state.counters["threads"] = threads;
}

}  // namespace

// Arguments: programs, threads (0: every processor).
BENCHMARK(scoringRun)
    ->Args({64, 1})
    ->Args({64, 0})
    ->Args({256, 1})
    ->Args({256, 0})
    ->Args({1024, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
