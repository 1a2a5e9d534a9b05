// The build: compile, optimise, assemble, with the pool watched for exhaustion throughout so
// that a build in a small scratch region fails cleanly instead of going on with null strings.

#include "script/compiler/build_pipeline.h"

#include "runtime/byte_utils.h"

#include "script/compiler/compile_header.h"
#include "script/compiler/peephole_optimizer.h"

namespace {

void onBuildOutOfMemory(void* userData, int code) {
    auto* job = static_cast<BuildJob*>(userData);
    job->outOfMemory = true;
    if (job->savedCallback) job->savedCallback(job->savedUserData, code);
}

// Puts the job's callback on the pool for one scope and restores the caller's afterwards.
struct PoolWatch {
    BuildJob& job;
    explicit PoolWatch(BuildJob& watched) : job(watched) {
        job.savedCallback = job.pool->outOfMemory;
        job.savedUserData = job.pool->userData;
        job.pool->outOfMemory = onBuildOutOfMemory;
        job.pool->userData = &job;
    }
    ~PoolWatch() {
        job.pool->outOfMemory = job.savedCallback;
        job.pool->userData = job.savedUserData;
        job.savedCallback = nullptr;
        job.savedUserData = nullptr;
    }
    PoolWatch(const PoolWatch&) = delete;
    PoolWatch& operator=(const PoolWatch&) = delete;
};

}  // namespace

bool BuildJob::init(MemoryPool* owner) {
    *this = BuildJob{};
    pool = owner;
    if (!pool) return false;
    assembly.pool = owner;
    PoolWatch watch(*this);
    if (sources.init(owner)) return true;
    failedStage = BuildStageSources;
    outOfMemory = true;
    return false;
}

bool BuildJob::addSource(const char* text) {
    if (!pool || !sources.pool) return false;
    PoolWatch watch(*this);
    const bool added = sources.addSource(text);
    if (outOfMemory) failedStage = BuildStageSources;
    return added;
}

bool BuildJob::build(BytecodeImage& image) {
    errorText[0] = 0;
    failedStage = BuildStageNone;
    outOfMemory = false;
    assemblyError = AssemblyError{};
    location = CompileLocation{};
    assembly.free();
    if (!pool || !sources.pool) {
        failedStage = BuildStageSources;
        return false;
    }
    PoolWatch watch(*this);

    DynString text;
    if (!text.init(pool)) {
        failedStage = BuildStageCompile;
        return false;
    }
    // The compiler reports its own exhaustion as a failure; a success with the flag raised
    // would still have lost text somewhere, so it fails too.
    if (!compileProgram(sources, "main", text, errorText, &location) || outOfMemory) {
        failedStage = BuildStageCompile;
        text.free();
        return false;
    }
    if (optimize && (!optimizeAssembly(text) || outOfMemory)) {
        failedStage = BuildStageOptimize;
        outOfMemory = true;
        text.free();
        return false;
    }
    // The text grew by doubling; the assembler keeps it while it holds its own normalized copy
    // and the instruction list, so it is given a block of its own size first (the freed block
    // then serves the assembler). Without room for the copy it stays as it is.
    if (text.capacity > text.length + 1) {
        DynString fitted;
        fitted.pool = pool;
        char* block = static_cast<char*>(pool->allocate(static_cast<uint32_t>(text.length) + 1));
        if (block) {
            memoryMove(block, text.buffer, text.length + 1);
            fitted.buffer = block;
            fitted.capacity = text.length + 1;
            fitted.length = text.length;
            text.free();
            text = fitted;
        }
    }
    // The image is assembled aside and only then takes the caller's place, so that a failure
    // leaves the caller's image as it was.
    BytecodeImage fresh;
    fresh.init(image.bytes.pool ? image.bytes.pool : pool);
    const bool assembled = assembleImage(pool, text.text(), fresh, &assemblyError);
    if (keepAssembly) {
        assembly = text;
    } else {
        text.free();
    }
    if (!assembled || outOfMemory) {
        // An image written while an allocation failed somewhere is not trusted.
        fresh.release();
        failedStage = BuildStageAssemble;
        return false;
    }
    image.release();
    image = fresh;
    return true;
}

void BuildJob::release() {
    assembly.free();
    if (sources.pool) sources.release();
    sources = SourceSet{};
}

bool buildContestProgram(BuildJob& job, const char* program, BytecodeImage& image) {
    if (!job.pool || !job.sources.pool) return false;
    if (!job.addSource(kCompileHeader)) {
        job.failedStage = BuildStageSources;
        return false;
    }
    job.programRegistered = job.addSource(program ? program : "");
    if (job.outOfMemory) return false;
    return job.build(image);
}
