#pragma once
// BuildJob: the one call that turns registered QuarnScript sources into a bytecode image:
// compile from the entry "main" into a temporary assembly text, improve the text with the
// peephole rules in sweeps, and assemble it into the caller's image.
//
// Users: the join page and the server (both through buildContestProgram, which registers the
// compile header and the player's program), ortivex-cli build (which also asks for the
// assembly text and skips the optimiser on request), the tests and the benchmark.
//
// Everything the build allocates comes from the job's pool. A pool that runs dry at any stage
// fails the build: the stage is named, outOfMemory is set, every block the build took is
// given back and the image is left as it was.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/compiler/script_compiler.h"
#include "script/compiler/source_set.h"
#include "script/machine/bytecode_image.h"

// The stage at which the last build stopped.
enum BuildStage : int32_t {
    BuildStageNone = 0,      // the build succeeded (or has not run)
    BuildStageSources = 1,   // a source could not be registered: the pool ran out
    BuildStageCompile = 2,   // errorText holds the compiler's report
    BuildStageOptimize = 3,  // only the pool running out stops the optimiser
    BuildStageAssemble = 4,  // assemblyError names the line and the reason
};

struct BuildJob {
    MemoryPool* pool = nullptr;
    SourceSet sources;
    char errorText[kCompileErrorSize] = {};

    // Options, set between init and build.
    bool optimize = true;       // false hands the compiled text to the assembler unchanged
    bool keepAssembly = false;  // keep the text handed to the assembler in `assembly`

    // Results of the last build.
    BuildStage failedStage = BuildStageNone;
    bool outOfMemory = false;
    bool programRegistered = false;  // buildContestProgram: the program's name line was taken
    CompileLocation location;        // where a failed compilation stopped (BuildStageCompile)
    AssemblyError assemblyError;
    // With keepAssembly: the text handed to the assembler (also when the assembler refused
    // it); empty when the build stopped before the assembler. Released by release().
    DynString assembly;

    // Zeroes the job and creates its source set (initial capacity 1) over the pool.
    bool init(MemoryPool* owner);
    // Registers one source by its name line (see SourceSet::addSource).
    bool addSource(const char* text);
    // Compiles the entry "main", optimises unless told not to, and assembles into image
    // (replacing what it held; an image without a pool gets the job's pool). On failure the
    // image is untouched and failedStage tells where the build stopped.
    bool build(BytecodeImage& image);
    // Gives back the sources and the kept assembly text.
    void release();

    // The build over the compiler's lines as records (instruction_list.h): optimised and
    // assembled without reading the text again, printed for keepAssembly. False, with nothing
    // kept and the image untouched, when the text path must build it instead.
    bool buildFromInstructions(DynString& text, BytecodeImage& image);
    // Gives the text a block of its own length when it has more.
    void fitText(DynString& text);

    // The pool's callback while a build runs: notes the exhaustion, then calls the callback
    // the pool had before.
    OutOfMemoryCallback savedCallback = nullptr;
    void* savedUserData = nullptr;
};

// The contestant build of the join page, the server and ortivex-cli: registers the compile
// header ("stdlib.h") and then the program text on a freshly initialised job, and builds.
// A program whose name line is malformed is not registered; the compiler then reports
// "Code of name was not existed" (programRegistered tells the two apart).
bool buildContestProgram(BuildJob& job, const char* program, BytecodeImage& image);
