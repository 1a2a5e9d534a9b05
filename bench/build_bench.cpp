// Build pipeline benchmarks: the contestant build (compile, optimise, assemble) of a generated
// 16 KB program, the whole build through BuildJob and each stage on its own, with the share of
// every stage in the build reported as counters.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "script/compiler/build_pipeline.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/peephole_optimizer.h"

namespace {

// A program as contestants write them, grown to the size the join page still loads: a struct,
// global tables, helper functions that mix integer and float arithmetic, array and member
// access, host calls, conditions and loops, and a main that loops over the helpers.
std::string generateProgram(size_t targetBytes) {
    std::string s =
        "#name \"main\"\r\n"
        "#include \"stdlib.h\"\r\n"
        "// A generated bot: helpers that score the tiles around the unit.\r\n"
        "#define SIDE 16\r\n"
        "struct Point { int x, y; float weight; };\r\n"
        "Point target, *focus;\r\n"
        "int cells[256], visits[16], turn;\r\n"
        "float speed = 1.5, decay = 0.75;\r\n"
        "int clampTile(int v) { return (v % SIDE + SIDE) % SIDE; }\r\n";
    std::string mainBody;
    int k = 0;
    const std::string head =
        "export void main() {\r\n    int score;\r\n    focus = &target;\r\n"
        "    while (1) {\r\n";
    const std::string tail =
        "        visits[turn & 15] = score;\r\n"
        "        turn++;\r\n"
        "        switch (score % 4) {\r\n"
        "            case (0) { MoveRight(); break; }\r\n"
        "            case (1) { MoveDown(); break; }\r\n"
        "            case (2; 3) { if (score > 100) Fire(); else MoveLeft(); }\r\n"
        "        }\r\n"
        "    }\r\n"
        "}\r\n";
    while (s.size() + mainBody.size() + head.size() + tail.size() + 700 < targetBytes) {
        const std::string n = std::to_string(k);
        const std::string previous = k == 0 ? "clampTile(a + b)" : "score" + std::to_string(k - 1) +
                                                                         "(u, t)";
        s += "int score" + n + "(int a, int b) {\r\n"
             "    int t, u, i;\r\n"
             "    float w;\r\n"
             "    t = a * " + std::to_string(k % 7 + 2) + " + b - Map(clampTile(a), clampTile(b));\r\n"
             "    if (t > b) u = (t << 1) ^ (b & 255);\r\n"
             "    else u = visits[a & 15] | t;\r\n"
             "    for (i = 0; i < 4; i++) {\r\n"
             "        if (Map(clampTile(a + i), clampTile(b)) == 1) t = t + i;\r\n"
             "    }\r\n"
             "    w = float(t) * decay + speed / 2.0;\r\n"
             "    while (w > 100.0) w = w / 2.0;\r\n"
             "    cells[clampTile(a) * SIDE + clampTile(b)] = u + int(w);\r\n"
             "    focus->x = focus->x + 1;\r\n"
             "    target.weight = target.weight * decay + w;\r\n"
             "    return t + u - " + previous + " / 3;\r\n"
             "}\r\n";
        mainBody += "        score = score" + n + "(MyX() + " + n + ", EnemyY() - turn);\r\n";
        ++k;
    }
    return s + head + mainBody + tail;
}

const std::string& program() {
    static const std::string text = generateProgram(16000);
    return text;
}

constexpr uint32_t kPoolSize = 4u << 20;

uint8_t* region() {
    static std::vector<uint8_t> bytes(kPoolSize);
    return bytes.data();
}

// The sources of one build, registered as the join page does.
bool registerSources(SourceSet& sources, MemoryPool* pool) {
    return sources.init(pool) && sources.addSource(kCompileHeader) &&
           sources.addSource(program().c_str());
}

void BM_Build(benchmark::State& state) {
    uint32_t imageSize = 0;
    for (auto _ : state) {
        MemoryPool pool;
        pool.create(region(), kPoolSize);
        BuildJob job;
        BytecodeImage image;
        image.init(&pool);
        if (!job.init(&pool) || !buildContestProgram(job, program().c_str(), image)) {
            state.SkipWithError("the build failed");
            break;
        }
        imageSize = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    // Whether the join page's 512 KiB scratch pool is enough for this program.
    MemoryPool joinPool;
    joinPool.create(region(), 0x80000);
    BuildJob job;
    BytecodeImage image;
    image.init(&joinPool);
    const bool fits = job.init(&joinPool) && buildContestProgram(job, program().c_str(), image);
    state.counters["fits_join_pool"] = fits ? 1 : 0;
    state.counters["source_bytes"] = static_cast<double>(program().size());
    state.counters["image_bytes"] = imageSize;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program().size()));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// The three stages timed one by one inside each build; the counters give each stage's mean
// time and its share of the build.
void BM_BuildStages(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double seconds[3] = {0, 0, 0};
    int32_t assemblyBytes = 0;
    for (auto _ : state) {
        MemoryPool pool;
        pool.create(region(), kPoolSize);
        SourceSet sources;
        DynString text;
        BytecodeImage image;
        image.init(&pool);
        char error[kCompileErrorSize];
        if (!registerSources(sources, &pool) || !text.init(&pool)) {
            state.SkipWithError("no room for the sources");
            break;
        }
        const Clock::time_point t0 = Clock::now();
        const bool compiled = compileProgram(sources, "main", text, error);
        const Clock::time_point t1 = Clock::now();
        assemblyBytes = text.length;
        const bool optimized = compiled && optimizeAssembly(text);
        const Clock::time_point t2 = Clock::now();
        const bool assembled = optimized && assembleImage(&pool, text.text(), image);
        const Clock::time_point t3 = Clock::now();
        if (!assembled) {
            state.SkipWithError("a stage failed");
            break;
        }
        seconds[0] += std::chrono::duration<double>(t1 - t0).count();
        seconds[1] += std::chrono::duration<double>(t2 - t1).count();
        seconds[2] += std::chrono::duration<double>(t3 - t2).count();
    }
    const double total = seconds[0] + seconds[1] + seconds[2];
    const double runs = static_cast<double>(state.iterations());
    if (total > 0 && runs > 0) {
        const char* names[3] = {"compile", "optimize", "assemble"};
        for (int i = 0; i < 3; ++i) {
            state.counters[std::string(names[i]) + "_ms"] = 1000.0 * seconds[i] / runs;
            state.counters[std::string(names[i]) + "_share"] = seconds[i] / total;
        }
    }
    state.counters["assembly_bytes"] = assemblyBytes;
}
BENCHMARK(BM_BuildStages)->Unit(benchmark::kMillisecond);

// The optimiser alone on the compiled text, which is copied afresh for every run.
void BM_Optimize(benchmark::State& state) {
    MemoryPool pool;
    pool.create(region(), kPoolSize);
    SourceSet sources;
    DynString compiled;
    char error[kCompileErrorSize];
    if (!registerSources(sources, &pool) || !compiled.init(&pool) ||
        !compileProgram(sources, "main", compiled, error)) {
        state.SkipWithError("the program does not compile");
        return;
    }
    for (auto _ : state) {
        DynString text;
        if (!text.init(&pool) || !text.set(compiled.text()) || !optimizeAssembly(text)) {
            state.SkipWithError("the pool ran out");
            break;
        }
        benchmark::DoNotOptimize(text.buffer);
        text.free();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * compiled.length);
}
BENCHMARK(BM_Optimize)->Unit(benchmark::kMillisecond);

}  // namespace
