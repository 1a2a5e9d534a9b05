// Fuzz target for the whole contestant build on arbitrary program text: the compile header and
// the input (behind a "main" name line, so that the compiler reads it) are compiled, optimised
// and assembled in the join page's 512 KiB pool. A build must either give an image the loader
// accepts or fail at a named stage with a bounded report and the image left empty; the pool
// must be empty, consistent and carry its own callback again afterwards. A program that builds
// without the optimiser must build with it too (its rules only drop or merge moves). The
// compiled text is also optimised and assembled both ways, as text and as instruction records:
// where the records take it, their printed text and their image must be the text path's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/compiler/build_pipeline.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/peephole_optimizer.h"

namespace {

constexpr uint32_t kPoolSize = 0x80000;

uint8_t* region() {
    static std::vector<uint8_t> bytes(kPoolSize);
    return bytes.data();
}

void onExhausted(void* userData, int) { ++*static_cast<int*>(userData); }

struct Outcome {
    bool built;
    bool outOfMemory;
};

// Builds the program in a fresh pool over the region.
Outcome buildOnce(const std::string& program, bool optimize) {
    MemoryPool pool;
    pool.create(region(), kPoolSize);
    int exhausted = 0;
    pool.outOfMemory = onExhausted;
    pool.userData = &exhausted;
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    if (!job.init(&pool)) __builtin_trap();
    job.optimize = optimize;
    const bool built = buildContestProgram(job, program.c_str(), image);
    if (pool.outOfMemory != onExhausted || pool.userData != &exhausted) __builtin_trap();
    if (std::memchr(job.errorText, 0, sizeof job.errorText) == nullptr) __builtin_trap();
    if (built) {
        ImageView view;
        if (!view.open(image.data(), image.size())) __builtin_trap();
        if (job.failedStage != BuildStageNone || job.outOfMemory || job.errorText[0] != 0) {
            __builtin_trap();
        }
    } else {
        if (image.size() != 0 || job.failedStage == BuildStageNone) __builtin_trap();
        if (job.outOfMemory != (exhausted > 0)) __builtin_trap();
        if (job.failedStage != BuildStageCompile && job.errorText[0] != 0) __builtin_trap();
    }
    const Outcome outcome{built, job.outOfMemory};
    image.release();
    job.release();
    if (pool.liveCount != 0 || !pool.consistent()) __builtin_trap();
    return outcome;
}

bool mentionsInlineAssembly(const std::string& text) {
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        if (text[i] == '_' && (text[i + 1] | 0x20) == 'a' && (text[i + 2] | 0x20) == 's' &&
            (text[i + 3] | 0x20) == 'm') {
            return true;
        }
    }
    return false;
}

// The records path against the text path on the program's compiled text.
void compareRecords(const std::string& program) {
    MemoryPool pool;
    pool.create(region(), kPoolSize);
    SourceSet sources;
    DynString compiled;
    char error[kCompileErrorSize];
    if (!sources.init(&pool) || !sources.addSource(kCompileHeader) ||
        !sources.addSource(program.c_str()) || !compiled.init(&pool) ||
        !compileProgram(sources, "main", compiled, error)) {
        compiled.free();
        if (sources.pool) sources.release();
        return;
    }
    sources.release();
    for (const bool optimize : {true, false}) {
        DynString text;
        InstructionList list;
        if (!text.init(&pool) || !text.set(compiled.text())) break;
        const bool read = list.read(&pool, compiled.text()) == InstructionList::Read;
        const bool taken = read && (!optimize || optimizeInstructions(list));
        if (optimize && !optimizeAssembly(text)) {
            text.free();
            list.release();
            break;
        }
        DynString printed;
        printed.pool = &pool;
        if (taken && list.print(printed) && std::strcmp(printed.text(), text.text()) != 0) {
            __builtin_trap();
        }
        BytecodeImage fromText, fromRecords;
        fromText.init(&pool);
        fromRecords.init(&pool);
        AssemblyError why;
        const bool assembledText = assembleImage(&pool, text.text(), fromText, &why);
        // The text path needs more room than the records: a text that ran the pool dry is
        // not compared.
        const bool textRanOut = !assembledText && std::strstr(why.reason, "out of memory");
        if (taken && !textRanOut && assembleInstructions(&pool, list, fromRecords) &&
            (!assembledText || fromText.size() != fromRecords.size() ||
             std::memcmp(fromText.data(), fromRecords.data(), fromText.size()) != 0)) {
            __builtin_trap();
        }
        fromText.release();
        fromRecords.release();
        printed.free();
        list.release();
        text.free();
    }
    compiled.free();
    if (pool.liveCount != 0 || !pool.consistent()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The join page loads at most 16,383 bytes.
    if (size >= 0x4000) return 0;
    const std::string program =
        "#name \"main\"\n" + std::string(reinterpret_cast<const char*>(data), size);
    const Outcome optimized = buildOnce(program, true);
    // Inline assembly is the writer's own text, which the rules may rewrite in any way; and a
    // pool that ran dry says nothing about the text.
    if (!optimized.built && !optimized.outOfMemory && !mentionsInlineAssembly(program) &&
        buildOnce(program, false).built) {
        __builtin_trap();
    }
    compareRecords(program);
    return 0;
}
