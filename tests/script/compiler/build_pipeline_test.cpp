// The build pipeline: a contestant build end to end, the optimiser's effect on the assembled
// program (fewer bytes, the same results in the machine), each stage's failure with the image
// left alone, and pool exhaustion at every point of a build giving back every block.

#include "script/compiler/build_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "script/compiler/peephole_optimizer.h"
#include "script/machine/virtual_machine.h"

namespace {

// Uses globals, an array, a float, a conversion, and calls with parameters and locals.
const char kProgram[] =
    "#name \"main\"\r\n"
    "#include \"stdlib.h\"\r\n"
    "// a comment line\r\n"
    "int total, cells[4];\r\n"
    "float scale = 1.5;\r\n"
    "int twice(int a) { return a * 2; }\r\n"
    "int mix(int a, int b) { int c; c = twice(a) + b * 3 - 1; return c; }\r\n"
    "export int main() {\r\n"
    "    int x, y;\r\n"
    "    x = mix(4, 5);\r\n"
    "    cells[2] = x;\r\n"
    "    y = cells[2] + int(scale * 4.0);\r\n"
    "    total = total + y;\r\n"
    "    return total;\r\n"
    "}\r\n";

struct Built {
    bool ok = false;
    BuildStage stage = BuildStageNone;
    bool outOfMemory = false;
    std::vector<uint8_t> image;
    std::string assembly;
    std::string error;
};

struct BuildFixture : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(0x80000);
    MemoryPool pool;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    // A contestant build in the fixture's pool; every block must be back afterwards.
    Built build(const std::string& program, bool optimize = true) {
        Built result;
        BuildJob job;
        EXPECT_TRUE(job.init(&pool));
        job.optimize = optimize;
        job.keepAssembly = true;
        BytecodeImage image;
        image.init(&pool);
        result.ok = buildContestProgram(job, program.c_str(), image);
        result.stage = job.failedStage;
        result.outOfMemory = job.outOfMemory;
        result.image.assign(image.data(), image.data() + image.size());
        result.assembly = job.assembly.text();
        result.error = job.errorText;
        image.release();
        job.release();
        EXPECT_EQ(pool.liveCount, 0u) << "blocks left behind";
        return result;
    }
};

// Runs MAIN of an image twice; returns the type and integer of R1 after each run.
std::vector<std::string> runMain(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> region(1 << 20);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    VirtualMachine machine;
    std::vector<std::string> results;
    if (!machine.load(&pool, image.data(), static_cast<uint32_t>(image.size()))) return results;
    EXPECT_TRUE(machine.boot(100000));
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(machine.start(0, "main"));
        EXPECT_EQ(machine.run(100000), RunEnded);
        const ValueCell& r1 = machine.threads[0].registers[1];
        results.push_back(std::to_string(r1.type) + ":" + std::to_string(r1.i));
    }
    machine.release();
    return results;
}

TEST_F(BuildFixture, ContestantBuildGivesALoadableImage) {
    Built b = build(kProgram);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.stage, BuildStageNone);
    EXPECT_EQ(b.error, "");
    ImageView view;
    ASSERT_TRUE(view.open(b.image.data(), static_cast<uint32_t>(b.image.size())));
    EXPECT_EQ(view.header.globalCells, 6u);  // total, cells[4], scale
    EXPECT_EQ(view.header.stackCells, 256u);
    std::vector<std::string> exports;
    for (uint32_t i = 0; i < view.header.exportCount; ++i) exports.push_back(view.exportName(i));
    EXPECT_EQ(exports, (std::vector<std::string>{"_BOOT", "MAIN"}));
    // The assembly kept for the caller is the text that was assembled.
    ByteBuffer again;
    again.init(&pool);
    ASSERT_TRUE(assemble(&pool, b.assembly.c_str(), again));
    EXPECT_EQ(std::vector<uint8_t>(again.data, again.data + again.size), b.image);
    again.release();
}

TEST_F(BuildFixture, OptimiserShrinksTheProgramAndKeepsItsResults) {
    Built optimized = build(kProgram);
    Built plain = build(kProgram, false);
    ASSERT_TRUE(optimized.ok && plain.ok);
    EXPECT_LT(optimized.image.size(), plain.image.size());
    EXPECT_NE(plain.assembly.find("PUSH R1\nPOP R2\n"), std::string::npos);
    EXPECT_EQ(optimized.assembly.find("PUSH R1\nPOP R2\n"), std::string::npos);
    // The sweeps ran until nothing changed: one more sweep finds nothing.
    DynString text;
    ASSERT_TRUE(text.init(&pool));
    ASSERT_TRUE(text.set(optimized.assembly.c_str()));
    ASSERT_TRUE(optimizeAssembly(text));
    EXPECT_EQ(std::string(text.text()), optimized.assembly);
    text.free();
    // mix(4, 5) = 8 + 15 - 1 = 22; y = 22 + 6; total grows by 28 per run.
    const std::vector<std::string> expected{"0:28", "0:56"};
    EXPECT_EQ(runMain(optimized.image), expected);
    EXPECT_EQ(runMain(plain.image), expected);
}

TEST_F(BuildFixture, FailuresNameTheirStageAndLeaveTheImageAlone) {
    struct Case {
        const char* name;
        std::string program;
        BuildStage stage;
        const char* errorPart;
    };
    const Case cases[] = {
        {"syntax", "#name \"main\"\nexport int main() { return 1 +* 2; }\n", BuildStageCompile,
         "'*' not match error.\nERROR:Compile terminated.\n"},
        {"no name line", "export int main() { return 1; }\n", BuildStageCompile,
         "Code of name was not existed\nERROR:Compile terminated.\n"},
        {"other name", "#name \"bot\"\nexport int main() { return 1; }\n", BuildStageCompile,
         "Code of name was not existed"},
        {"open body", "#name \"main\"\nexport int main() { return 1;\n", BuildStageCompile,
         "ERROR:Compile terminated.\n"},
        {"header twice", "#name \"main\"\n#include \"stdlib.h\"\n#include \"stdlib.h\"\n",
         BuildStageCompile, "reduplicate included-name."},
        // The compiler passes the thread count on; the assembler refuses none.
        {"no thread", "#name \"main\"\n#runtime thread 0\nexport int main() { return 1; }\n",
         BuildStageAssemble, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildJob job;
        ASSERT_TRUE(job.init(&pool));
        job.keepAssembly = true;
        BytecodeImage image;
        image.init(&pool);
        ASSERT_TRUE(image.bytes.set("keep", 4));
        EXPECT_FALSE(buildContestProgram(job, c.program.c_str(), image));
        EXPECT_EQ(job.failedStage, c.stage);
        EXPECT_FALSE(job.outOfMemory);
        EXPECT_NE(std::string(job.errorText).find(c.errorPart), std::string::npos)
            << job.errorText;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), image.size()), "keep");
        if (c.stage == BuildStageAssemble) {
            EXPECT_EQ(std::string(job.errorText), "");
            EXPECT_GT(job.assemblyError.line, 0);
            EXPECT_NE(job.assemblyError.reason[0], 0);
            EXPECT_NE(std::string(job.assembly.text()).find(".THREAD 0\n"), std::string::npos);
        } else {
            EXPECT_EQ(job.assembly.length, 0);
        }
        EXPECT_EQ(job.programRegistered, std::string(c.name) != "no name line");
        image.release();
        job.release();
        EXPECT_EQ(pool.liveCount, 0u);
    }
}

TEST_F(BuildFixture, AJobBuildsTheSourcesItWasGiven) {
    BuildJob job;
    ASSERT_TRUE(job.init(&pool));
    EXPECT_EQ(job.sources.entries.capacity, 1);
    ASSERT_TRUE(job.addSource("#name \"util\"\nint three() { return 3; }\n"));
    ASSERT_TRUE(job.addSource("#name \"main\"\n#include \"util\"\n"
                              "export int main() { return three(); }\n"));
    EXPECT_FALSE(job.addSource("#name \"main\"\n"));  // the name is taken
    BytecodeImage image;
    image.init(nullptr);  // the build gives an image without a pool the job's pool
    ASSERT_TRUE(job.build(image)) << job.errorText;
    EXPECT_EQ(image.bytes.pool, &pool);
    EXPECT_EQ(runMain(std::vector<uint8_t>(image.data(), image.data() + image.size()))[0], "0:3");
    EXPECT_EQ(job.assembly.length, 0);  // not asked to keep it
    image.release();
    job.release();
    EXPECT_EQ(pool.liveCount, 0u);
}

// A program whose assembly is long beside its compiler state, so that a pool can hold the
// compilation but not the assembler's tables.
std::string manyStatements() {
    std::string s = "#name \"main\"\nint x;\nexport void main() {\n";
    for (int i = 0; i < 200; ++i) s += "    x = x + 1;\n";
    return s + "}\n";
}

std::string manyAssemblyLines() {
    std::string s = "#name \"main\"\nexport void main() {\n    _asm {\n";
    for (int i = 0; i < 300; ++i) s += "        ADD R1," + std::to_string(i) + "\n";
    return s + "    }\n}\n";
}

// Every pool size from too small for anything up to enough: the build either succeeds with
// the same image as in a large pool or fails naming the exhaustion, and always gives back
// every block, leaving the pool consistent and its callback as it was. Returns the stages at
// which builds stopped.
std::set<int> buildInEveryPool(const std::string& program, uint32_t from, uint32_t to,
                               uint32_t step) {
    std::vector<uint8_t> reference;
    {
        std::vector<uint8_t> region(1 << 22);
        MemoryPool pool;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        BuildJob job;
        EXPECT_TRUE(job.init(&pool));
        BytecodeImage image;
        image.init(&pool);
        EXPECT_TRUE(buildContestProgram(job, program.c_str(), image));
        reference.assign(image.data(), image.data() + image.size());
    }
    static int callbackCalls = 0;
    auto callback = [](void*, int) { ++callbackCalls; };
    std::set<int> stages;
    for (uint32_t size = from; size <= to; size += step) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> region(size);
        MemoryPool pool;
        pool.create(region.data(), size);
        pool.outOfMemory = callback;
        callbackCalls = 0;
        BuildJob job;
        BytecodeImage image;
        image.init(&pool);
        bool ok = job.init(&pool);
        ok = ok && buildContestProgram(job, program.c_str(), image);
        stages.insert(job.failedStage);
        EXPECT_EQ(pool.outOfMemory, +callback);
        if (ok) {
            EXPECT_FALSE(job.outOfMemory);
            EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.size()), reference);
        } else {
            EXPECT_TRUE(job.outOfMemory);
            EXPECT_GT(callbackCalls, 0);  // the caller's callback still hears of it
            EXPECT_EQ(image.size(), 0u);
        }
        image.release();
        job.release();
        EXPECT_EQ(pool.liveCount, 0u);
        EXPECT_TRUE(pool.consistent());
    }
    return stages;
}

TEST(BuildPipeline, PoolExhaustionAtAnyPointFailsCleanly) {
    std::set<int> stages = buildInEveryPool(kProgram, 512, 96 * 1024, 256);
    EXPECT_TRUE(stages.count(BuildStageNone)) << "no pool size was large enough";
    EXPECT_TRUE(stages.count(BuildStageSources));
    EXPECT_TRUE(stages.count(BuildStageCompile));
    stages = buildInEveryPool(manyStatements(), 64 * 1024, 160 * 1024, 512);
    EXPECT_TRUE(stages.count(BuildStageNone));
    // Inline assembly costs the compiler little and the assembler a line each.
    stages = buildInEveryPool(manyAssemblyLines(), 16 * 1024, 48 * 1024, 256);
    EXPECT_TRUE(stages.count(BuildStageNone));
    EXPECT_TRUE(stages.count(BuildStageAssemble));
}

}  // namespace

namespace {

// A function record is kept for every declared function; 400 one-line functions (14 KB of
// source) and a program whose image reaches the contest's 32 KB both build in the join page's
// 512 KiB pool.
TEST(BuildPipeline, LargeProgramsFitTheJoinPagesPool) {
    std::string functions = "#name \"main\"\n#include \"stdlib.h\"\n";
    for (int i = 0; i < 400; ++i) {
        functions += "int f" + std::to_string(i) + "(int a) { return a + " + std::to_string(i) +
                     "; }\n";
    }
    functions += "export void main() { MoveRight(); }\n";
    std::string statements = "#name \"main\"\nint x;\nexport void main() {\n";
    for (int i = 0; i < 700; ++i) statements += "    x = x + " + std::to_string(i) + ";\n";
    statements += "}\n";
    for (const std::string* program : {&functions, &statements}) {
        std::vector<uint8_t> region(0x80000);
        MemoryPool pool;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        BuildJob job;
        ASSERT_TRUE(job.init(&pool));
        BytecodeImage image;
        image.init(&pool);
        EXPECT_TRUE(buildContestProgram(job, program->c_str(), image)) << job.errorText;
        EXPECT_FALSE(job.outOfMemory);
        image.release();
        job.release();
    }
}

}  // namespace
