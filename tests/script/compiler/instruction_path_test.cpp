// The build over instruction records against the build over text: every program is compiled
// once, then optimised and assembled both ways (the text through the peephole rewrite and the
// lexer's assembler, the records through optimizeInstructions and assembleInstructions). The
// `-S` text printed from the records and the image must equal the text path's byte for byte,
// and BuildJob (which takes the records where it can) must give what the text path gives,
// failures and their reasons included. Sources: every .qs file of the repository, generated
// programs of every statement kind, and hand-written assembly lines for the rules' corners.

#include <gtest/gtest.h>

#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "script/compiler/build_pipeline.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/peephole_optimizer.h"

namespace {

struct Pool {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8u << 20);
    MemoryPool pool;
    Pool() { pool.create(bytes.data(), static_cast<uint32_t>(bytes.size())); }
    ~Pool() { MemoryPool::releaseRegion(bytes.data(), static_cast<uint32_t>(bytes.size())); }
};

std::string imageBytes(const BytecodeImage& image) {
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// The text path from assembly text: the rewrite (when asked), then the lexer's assembler.
struct TextResult {
    bool assembled = false;
    std::string text;
    std::string image;
    AssemblyError error;
};

TextResult textPath(MemoryPool* pool, const char* assembly, bool optimize) {
    TextResult r;
    DynString text;
    text.init(pool);
    text.set(assembly);
    if (optimize) {
        EXPECT_TRUE(optimizeAssembly(text));
    }
    r.text = text.text();
    BytecodeImage image;
    image.init(pool);
    r.assembled = assembleImage(pool, text.text(), image, &r.error);
    r.image = imageBytes(image);
    image.release();
    text.free();
    return r;
}

// The records path from the same text. False when the records leave it to the text path.
struct RecordResult {
    bool taken = false;  // read and (when asked) optimised as records
    bool assembled = false;
    std::string text;
    std::string image;
};

RecordResult recordPath(MemoryPool* pool, const char* assembly, bool optimize) {
    RecordResult r;
    InstructionList list;
    if (list.read(pool, assembly) != InstructionList::Read) return r;
    if (optimize && !optimizeInstructions(list)) {
        list.release();
        return r;
    }
    r.taken = true;
    DynString printed;
    printed.init(pool);
    EXPECT_TRUE(list.print(printed));
    r.text = printed.text();
    printed.free();
    BytecodeImage image;
    image.init(pool);
    r.assembled = assembleInstructions(pool, list, image);
    r.image = imageBytes(image);
    image.release();
    list.release();
    return r;
}

// Both paths on one assembly text; returns whether the records took it.
bool compareAssembly(const std::string& name, const char* assembly, bool optimize) {
    Pool p;
    const TextResult text = textPath(&p.pool, assembly, optimize);
    const RecordResult records = recordPath(&p.pool, assembly, optimize);
    if (!records.taken) return false;
    EXPECT_EQ(records.text, text.text) << name << (optimize ? " (optimised)" : "");
    // A record build that fails is left to the text path, which names the reason.
    if (records.assembled) {
        EXPECT_TRUE(text.assembled) << name;
        EXPECT_EQ(records.image, text.image) << name;
    }
    EXPECT_EQ(p.pool.liveCount, 0u) << name;
    return true;
}

struct CompareOutcome {
    bool compiled = false;
    bool taken = false;
};

// Compiles a program and compares the two paths, with and without the optimiser, and the
// BuildJob result against the text path.
CompareOutcome compareProgram(const std::string& name, const std::string& program) {
    CompareOutcome outcome;
    Pool p;
    SourceSet sources;
    DynString compiled;
    char error[kCompileErrorSize];
    const bool ok = sources.init(&p.pool) && sources.addSource(kCompileHeader) &&
                    sources.addSource(program.c_str()) && compiled.init(&p.pool) &&
                    compileProgram(sources, "main", compiled, error);
    const std::string assembly = ok ? compiled.text() : "";
    compiled.free();
    sources.release();
    if (!ok) return outcome;
    outcome.compiled = true;
    for (const bool optimize : {true, false}) {
        const bool taken = compareAssembly(name, assembly.c_str(), optimize);
        if (optimize) outcome.taken = taken;
        const TextResult text = textPath(&p.pool, assembly.c_str(), optimize);
        BuildJob job;
        BytecodeImage image;
        image.init(&p.pool);
        EXPECT_TRUE(job.init(&p.pool));
        job.optimize = optimize;
        job.keepAssembly = true;
        const bool built = buildContestProgram(job, program.c_str(), image);
        EXPECT_EQ(built, text.assembled) << name;
        EXPECT_EQ(std::string(job.assembly.text()), text.text) << name;
        EXPECT_EQ(imageBytes(image), text.image) << name;
        if (!built) {
            EXPECT_EQ(job.failedStage, BuildStageAssemble) << name;
            EXPECT_EQ(job.assemblyError.line, text.error.line) << name;
            EXPECT_STREQ(job.assemblyError.reason, text.error.reason) << name;
        }
        job.release();
        image.release();
    }
    return outcome;
}

void collectSources(const std::string& root, const std::string& relative,
                    std::vector<std::string>& found) {
    DIR* dir = opendir((root + "/" + relative).c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".git" || name.rfind("build", 0) == 0) continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        if (stat((root + "/" + path).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collectSources(root, path, found);
        } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".qs") == 0) {
            found.push_back(path);
        }
    }
    closedir(dir);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstructionPath, EveryProgramOfTheRepositoryBuildsAsFromText) {
    std::vector<std::string> paths;
    collectSources(ORTIVEX_SOURCE_DIR, "", paths);
    ASSERT_GE(paths.size(), 10u);
    for (const std::string& path : paths) {
        const CompareOutcome outcome = compareProgram(path, readFile(std::string(ORTIVEX_SOURCE_DIR) + "/" + path));
        if (!outcome.compiled) continue;
        // The sample bots and the benchmarks are what the records are for: none of them may
        // quietly fall back to the text.
        EXPECT_TRUE(outcome.taken) << path;
    }
}

// A small program generator: globals, functions with parameters, every statement kind, strings
// with blanks, commas and mnemonics in them, names ending in RET, inline assembly.
struct Generator {
    uint32_t state;
    explicit Generator(uint32_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t next(uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    std::string pick(const std::vector<std::string>& options) { return options[next(static_cast<uint32_t>(options.size()))]; }

    std::string value() {
        switch (next(7)) {
            case 0: return std::to_string(next(50));
            case 1: return "a";
            case 2: return "b + " + std::to_string(next(9));
            case 3: return "MyX() * 2";
            case 4: return "cells[a & 7]";
            case 5: return "xret";
            default: return "Map(a, b) - ret";
        }
    }
    std::string condition() { return value() + pick({" > ", " == ", " != ", " < "}) + value(); }
    // Strings holding a rule's opening word send the program to the text path: one in ten.
    std::string text() {
        if (next(10) == 0) return pick({"\"PUSH ME\"", "\"SUB R1,0\"", "\"MOV R2\""});
        return pick({"\"plain\"", "\"a, b\"", "\"back\\\\\"", "\"ends RET\"", "\"\""});
    }
    bool inFunction = true;  // false in main, which returns nothing
    std::string statement(int depth) {
        switch (next(depth > 1 ? 6 : 10)) {
            case 0: return "a = " + value() + ";\r\n";
            case 1: return "ret = " + value() + ";\r\n";
            case 2: return "words = " + text() + ";\r\n";
            case 3: return "xret = xret + 1;\r\n";
            case 4: return "cells[b & 7] = " + value() + ";\r\n";
            case 5: return "Fire();\r\n";
            case 6: return "if (" + condition() + ") {\r\n" + statement(depth + 1) + "} else " + statement(depth + 1);
            case 7: return "while (" + condition() + ") {\r\n" + statement(depth + 1) + "break;\r\n}\r\n";
            case 8: return "for (b = 0; b < 3; b++) " + statement(depth + 1);
            default:
                // Inline assembly (the text path) now and then; returns inside functions.
                if (next(12) == 0) {
                    return pick({"_asm {\r\nPUSH R1\r\nPOP R1\r\n}\r\n",
                                 "_asm {\r\nMOV R2,0\r\nFLT R2\r\n}\r\n", "_asm {\r\n  sub sp,0\r\n}\r\n"});
                }
                if (!inFunction) return "turn = turn + 1;\r\n";
                return pick({"return a;\r\n", "return ret;\r\n"});
        }
    }
    std::string program() {
        std::string s = "#name \"main\"\r\n#include \"stdlib.h\"\r\nint cells[8], xret, turn;\r\nstring words;\r\n";
        const int functions = 1 + static_cast<int>(next(4));
        for (int f = 0; f < functions; ++f) {
            s += "int f" + std::to_string(f) + "ret(int a, int b) {\r\n  int ret;\r\n  ret = 0;\r\n";
            const int statements = 1 + static_cast<int>(next(8));
            for (int k = 0; k < statements; ++k) s += statement(0);
            s += "  return ret + a;\r\n}\r\n";
        }
        inFunction = false;
        s += "export void main() {\r\n  int a, b, ret;\r\n  a = 1;\r\n  b = 2;\r\n  ret = f0ret(a, b);\r\n";
        for (int k = 0; k < 4; ++k) s += statement(0);
        return s + "}\r\n";
    }
};

TEST(InstructionPath, GeneratedProgramsBuildAsFromText) {
    int compiled = 0;
    int taken = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Generator g(seed);
        const CompareOutcome outcome = compareProgram("seed " + std::to_string(seed), g.program());
        compiled += outcome.compiled ? 1 : 0;
        taken += outcome.taken ? 1 : 0;
    }
    // Most generated programs compile, and both paths are exercised.
    EXPECT_GT(compiled, 250);
    EXPECT_GT(taken, 100);
    EXPECT_LT(taken, compiled);
}

// Assembly lines where the text rewrite does more than match whole lines: the records must
// either give the same text or leave it to the text path.
TEST(InstructionPath, RuleCornersGiveTheTextsResultOrTheTextPath) {
    struct Corner {
        const char* name;
        const char* assembly;
        bool taken;  // whether the records can follow it
    };
    const Corner corners[] = {
        {"a jump whose label ends in RET before RET", "JMP _F_RET\nRET\nRET\n_F_RET:\nRET\n", true},
        {"a comment ending in RET before RET", ";RETURN RET\nRET\nNOP\n", true},
        {"a host call ending in RET before RET", "CALL $GETRET\nRET\n", true},
        {"a string holding a comma moved into a cell", "MOV R2,\"A,B\"\nMOV LOCAL[1],R2\n", true},
        {"a pushed string with a comma popped into a register", "PUSH \"A,B\"\nPOP R1\n", true},
        {"a string holding a rule's opening word", "MOV R1,\"PUSH ME\"\nPUSH R1\nPOP R1\n", false},
        {"a comment holding a rule's opening word", ";X = ADD + 1\nMOV R2,0\nRET\n", false},
        {"a comparison of strings with commas", "JE \"A,B\",\"C\",L\nL:\nRET\n", true},
        {"chained rules over several sweeps",
         "PUSH R1\nMOV R2,LOCAL[3]\nPOP R1\nMOV R2,5\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"
         "SUB SP,0\nADD R2,0\nMUL R1,1\nRET\nRET\n",
         true},
        {"pushes and pops that rewrite into each other",
         "PUSH R1\nPUSH R2\nPOP R2\nPOP R3\nMOV R2,0\nFLT R2\n", true},
        {"lower case is the lexer's", "mov r1,5\n", false},
        {"a definition is the lexer's", "ASSUME X R1\nMOV X,1\n", false},
        {"a label on a line with an instruction", "L: RET\n", false},
        {"blanks inside an operand", "MOV R1, 5\n", false},
        {"an operand count the table does not have", "MOV R1\n", false},
        {"a missing last line feed", "RET", false},
        {"a label referenced before and after", "JMP B\nA:\nJMP A\nB:\nRET\n", true},
        {"an unknown name is an assembly failure", "JMP NOWHERE\n", true},
        {"directives and exports", ".GLOBAL 3\n.STACK 16\n.THREAD 2\nEXPORT FUNCTION _BOOT:\nRET\n", true},
        {"strings, characters and memory constants",
         "MOV GLOBAL[0],\"\"\nMOV GLOBAL[1],@@\nMOV R1,'A'\nMOV R2,@0A0B@\nMOV R3,@0A0B@\n"
         "PUSH \"HI\"\nPUSH \"HI\"\nCALL $MAP\nCALL $MAP\nRET\n",
         true},
    };
    for (const Corner& c : corners) {
        for (const bool optimize : {true, false}) {
            const bool taken = compareAssembly(c.name, c.assembly, optimize);
            if (optimize) {
                EXPECT_EQ(taken, c.taken) << c.name;
            }
        }
    }
}

}  // namespace
