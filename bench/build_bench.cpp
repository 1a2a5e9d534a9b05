// Build pipeline benchmarks: the contestant build (compile, optimise, assemble) of generated
// 2, 8 and 16 KB programs and of a 16 KB program of 120 small functions, the whole build
// through BuildJob and each stage on its own (the build's own: compile, reading the compiled
// lines as instruction records, optimising and assembling them; and the text path that
// hand-written assembly takes: the text rewrite and the lexer's assembler), with the share of
// every stage reported as counters, and the smallest build pool (in KiB) each program fits.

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

// 120 small functions, each calling the one before it, in about 16 KB (within the contest's
// source limit): the shape that ran the build out of its 512 KiB pool.
std::string generateSmallFunctions(int count) {
    std::string s =
        "#name \"main\"\r\n"
        "#include \"stdlib.h\"\r\n"
        "int seen[16], turn;\r\n"
        "int helper0(int a, int b) { return a + b; }\r\n";
    for (int k = 1; k < count; ++k) {
        const std::string n = std::to_string(k);
        s += "int helper" + n + "(int a, int b) {\r\n"
             "  int t;\r\n"
             "  t = a * " + std::to_string(k % 5 + 2) + " + helper" + std::to_string(k - 1) +
             "(b, a);\r\n"
             "  if (t > 40) t = t / 2;\r\n"
             "  return t + seen[b & 15];\r\n"
             "}\r\n";
    }
    s += "export void main() {\r\n"
         "    while (1) {\r\n"
         "        seen[turn & 15] = helper" + std::to_string(count - 1) + "(MyX(), EnemyY());\r\n"
         "        turn++;\r\n"
         "        if (seen[turn & 15] > 100) Fire(); else MoveLeft();\r\n"
         "    }\r\n"
         "}\r\n";
    return s;
}

// The programs by benchmark argument: 2, 8 and 16 KB contest programs, and 120 functions.
enum ProgramShape : int { Shape2k = 0, Shape8k = 1, Shape16k = 2, Shape120Functions = 3 };

const std::string& program(int shape) {
    static const std::string texts[4] = {generateProgram(2000), generateProgram(8000),
                                         generateProgram(16000), generateSmallFunctions(120)};
    return texts[shape];
}

const char* shapeName(int shape) {
    const char* names[4] = {"2k", "8k", "16k", "120_functions"};
    return names[shape];
}

constexpr uint32_t kPoolSize = 4u << 20;

uint8_t* region() {
    static std::vector<uint8_t> bytes(kPoolSize);
    return bytes.data();
}

// The sources of one build, registered as the join page does.
bool registerSources(SourceSet& sources, MemoryPool* pool, int shape) {
    return sources.init(pool) && sources.addSource(kCompileHeader) &&
           sources.addSource(program(shape).c_str());
}

bool buildIn(uint32_t poolSize, int shape, uint32_t* imageSize) {
    MemoryPool pool;
    pool.create(region(), poolSize);
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    const bool built = job.init(&pool) && buildContestProgram(job, program(shape).c_str(), image);
    if (built && imageSize) *imageSize = image.size();
    job.release();
    image.release();
    return built;
}

// The smallest pool, in KiB, in which the program builds (searched by halving up to 4 MiB).
uint32_t poolNeedKiB(int shape) {
    uint32_t low = 0;  // does not fit
    uint32_t high = kPoolSize >> 10;
    if (!buildIn(kPoolSize, shape, nullptr)) return 0;
    while (high - low > 1) {
        const uint32_t middle = (low + high) / 2;
        if (buildIn(middle << 10, shape, nullptr)) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

void BM_Build(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(shapeName(shape));
    uint32_t imageSize = 0;
    for (auto _ : state) {
        if (!buildIn(kPoolSize, shape, &imageSize)) {
            state.SkipWithError("the build failed");
            break;
        }
        benchmark::DoNotOptimize(imageSize);
    }
    // Whether the join page's 512 KiB scratch pool is enough for this program, and what it needs.
    state.counters["fits_join_pool"] = buildIn(0x80000, shape, nullptr) ? 1 : 0;
    state.counters["pool_need_kib"] = poolNeedKiB(shape);
    state.counters["source_bytes"] = static_cast<double>(program(shape).size());
    state.counters["image_bytes"] = imageSize;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program(shape).size()));
}
BENCHMARK(BM_Build)->DenseRange(Shape2k, Shape120Functions)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Times the N stages of every build of the program the state names: `stages` runs them over a
// fresh pool, its sources and an empty text and image, stamping the clock before the first
// and after each; the counters give each stage's mean time (and, with `shares`, its part of
// the build). False from `stages` ends the run with an error.
template <int N, typename Stages>
void timeBuildStages(benchmark::State& state, const char* const (&names)[N], bool shares,
                     Stages stages) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(shapeName(shape));
    double seconds[N] = {};
    for (auto _ : state) {
        MemoryPool pool;
        pool.create(region(), kPoolSize);
        SourceSet sources;
        DynString text;
        BytecodeImage image;
        image.init(&pool);
        char error[kCompileErrorSize];
        if (!registerSources(sources, &pool, shape) || !text.init(&pool)) {
            state.SkipWithError("no room for the sources");
            break;
        }
        Clock::time_point at[N + 1];
        if (!stages(pool, sources, text, image, error, at)) {
            state.SkipWithError("a stage failed");
            break;
        }
        for (int i = 0; i < N; ++i) {
            seconds[i] += std::chrono::duration<double>(at[i + 1] - at[i]).count();
        }
    }
    double total = 0;
    for (int i = 0; i < N; ++i) total += seconds[i];
    const double runs = static_cast<double>(state.iterations());
    if (total > 0 && runs > 0) {
        for (int i = 0; i < N; ++i) {
            state.counters[std::string(names[i]) + "_ms"] = 1000.0 * seconds[i] / runs;
            if (shares) state.counters[std::string(names[i]) + "_share"] = seconds[i] / total;
        }
    }
}

// The stages timed one by one inside each build, as BuildJob runs them: compile, read the
// lines as records, optimise and assemble the records; the counters give each stage's mean
// time and its share of the build.
void BM_BuildStages(benchmark::State& state) {
    static const char* const names[4] = {"compile", "read", "optimize", "assemble"};
    int32_t assemblyBytes = 0;
    timeBuildStages(state, names, true,
                    [&](MemoryPool& pool, SourceSet& sources, DynString& text,
                        BytecodeImage& image, char* error, Clock::time_point* at) {
                        InstructionList list;
                        at[0] = Clock::now();
                        const bool compiled = compileProgram(sources, "main", text, error);
                        at[1] = Clock::now();
                        assemblyBytes = text.length;
                        const bool read = compiled && list.read(&pool, text.text()) ==
                                                          InstructionList::Read;
                        at[2] = Clock::now();
                        const bool optimized = read && optimizeInstructions(list);
                        at[3] = Clock::now();
                        const bool assembled =
                            optimized && assembleInstructions(&pool, list, image);
                        at[4] = Clock::now();
                        list.release();
                        return assembled;
                    });
    state.counters["assembly_bytes"] = assemblyBytes;
}
BENCHMARK(BM_BuildStages)->DenseRange(Shape2k, Shape120Functions)->Unit(benchmark::kMillisecond);

// The text path's stages on the same programs: the rewrite over the text and the lexer's
// assembler (what a program with hand-written assembly takes).
void BM_BuildStagesText(benchmark::State& state) {
    static const char* const names[3] = {"compile", "optimize", "assemble"};
    timeBuildStages(state, names, false,
                    [](MemoryPool& pool, SourceSet& sources, DynString& text,
                       BytecodeImage& image, char* error, Clock::time_point* at) {
                        at[0] = Clock::now();
                        const bool compiled = compileProgram(sources, "main", text, error);
                        at[1] = Clock::now();
                        const bool optimized = compiled && optimizeAssembly(text);
                        at[2] = Clock::now();
                        const bool assembled =
                            optimized && assembleImage(&pool, text.text(), image);
                        at[3] = Clock::now();
                        return assembled;
                    });
}
BENCHMARK(BM_BuildStagesText)->DenseRange(Shape2k, Shape120Functions)->Unit(benchmark::kMillisecond);

// The optimiser alone on the compiled text, which is copied afresh for every run.
void BM_Optimize(benchmark::State& state) {
    MemoryPool pool;
    pool.create(region(), kPoolSize);
    SourceSet sources;
    DynString compiled;
    char error[kCompileErrorSize];
    if (!registerSources(sources, &pool, Shape16k) || !compiled.init(&pool) ||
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
