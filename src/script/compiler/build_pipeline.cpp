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
    // The compiler's lines go to the optimiser and the encoder as records; a text they cannot
    // follow exactly (hand-written assembly inside the program, a failing assembly) takes the
    // text path below, which also names the line and the reason of a failure.
    if (buildFromInstructions(text, image)) {
        text.free();
        return true;
    }
    if (optimize && (!optimizeAssembly(text) || outOfMemory)) {
        failedStage = BuildStageOptimize;
        outOfMemory = true;
        text.free();
        return false;
    }
    fitText(text);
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

void BuildJob::fitText(DynString& text) {
    // The text grew by doubling; the assembler keeps it while it holds its own normalized copy
    // and the instruction list, so it is given a block of its own size first (the freed block
    // then serves the assembler). Without room for the copy it stays as it is.
    if (text.capacity <= text.length + 1) return;
    char* block = static_cast<char*>(pool->allocate(static_cast<uint32_t>(text.length) + 1));
    if (!block) return;
    memoryMove(block, text.buffer, text.length + 1);
    DynString fitted;
    fitted.pool = pool;
    fitted.buffer = block;
    fitted.capacity = text.length + 1;
    fitted.length = text.length;
    text.free();
    text = fitted;
}

namespace {

// While the records are tried the pool's exhaustion is only noted: the text path then runs
// with the caller's callback in place.
void noteExhaustion(void* userData, int) {
    *static_cast<bool*>(userData) = true;
}

}  // namespace

bool BuildJob::buildFromInstructions(DynString& text, BytecodeImage& image) {
    bool exhausted = false;
    const OutOfMemoryCallback watching = pool->outOfMemory;
    void* watchingData = pool->userData;
    pool->outOfMemory = noteExhaustion;
    pool->userData = &exhausted;
    // A text left in its doubled block only costs room.
    fitText(text);
    exhausted = false;
    InstructionList list;
    bool ok = list.read(pool, text.text()) == InstructionList::Read;
    ok = ok && (!optimize || optimizeInstructions(list));
    DynString printed;
    printed.pool = pool;
    ok = ok && (!keepAssembly || list.print(printed));
    BytecodeImage fresh;
    fresh.init(image.bytes.pool ? image.bytes.pool : pool);
    ok = ok && assembleInstructions(pool, list, fresh) && !exhausted;
    list.release();
    pool->outOfMemory = watching;
    pool->userData = watchingData;
    if (!ok) {
        fresh.release();
        printed.free();
        return false;
    }
    image.release();
    image = fresh;
    if (keepAssembly) assembly = printed;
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
