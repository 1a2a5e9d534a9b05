#pragma once
// VirtualMachine: runs a loaded BytecodeImage. It owns the value cells (globals at the bottom,
// one stack per thread above them), a fixed set of threads (VmThread) with their registers, the
// code, string and memory tables of the image, the exports (entry points by name) and the host
// table (HostCall). The host drives it by instruction budgets: boot runs `_BOOT` once, start
// puts a thread on an export, and tick shares a fixed budget among the threads. Contestants in
// a battle and the command-line `run` use it. The loader also decodes the code once into the
// form the dispatch loop runs (decoded_program.h, machine_dispatch.cpp).
//
// A machine is used by one host thread at a time. Everything it allocates comes from the pool
// given to load and goes back there on release.

#include <cstdint>

#include "runtime/memory_pool.h"
#include "script/machine/decoded_program.h"
#include "script/machine/host_call.h"
#include "script/machine/value_cell.h"

// Result codes of run.
enum RunResult : int32_t {
    RunError = 0,     // a runtime error halted the machine
    RunBudget = 1,    // the budget is used up
    RunEnded = 2,     // the thread is not active or has just ended
    RunHalted = 3,    // halted, paused or stopped at a breakpoint
    RunSleeping = 4,  // the thread sleeps or waits on a signal
};

constexpr int32_t vmRegisterCount = 8;
constexpr int32_t vmSignalCount = 16;
constexpr int32_t vmBreakpointCount = 32;
// The budget of one tick, and the slice each thread gets in turn.
constexpr int32_t vmTickBudget = 10240;
constexpr int32_t vmTickSlice = 64;

struct VmThread {
    int32_t active;  // the thread exists and runs
    int32_t paused;  // runs stop at once with result 3; only a host sets it
    uint32_t sleep;  // time still to wait (milliseconds in the game), decreased by tick
    int32_t ip;      // byte offset of the next instruction; -1 once the thread has ended
    int32_t sp;      // index of the top stack cell; the stack grows downward
    int32_t bp;      // base index of local-cell operands
    ValueCell registers[vmRegisterCount];
};

struct VmExport {
    char name[48];  // upper case, zero-terminated
    int32_t address;
};

// A debugger's watch: called with breakpoints enabled before every instruction the machine
// runs, with the thread's IP, SP and BP saved, so that it sees the thread as it stands. It
// returns false to halt the machine there (the instruction does not run).
using InstructionWatch = bool (*)(VirtualMachine& machine, int32_t ip, void* user);

struct VmBreakpoints {
    bool enabled;
    bool skipOnce;                         // lets the next turn pass the breakpoint it stopped at
    int32_t addresses[vmBreakpointCount];  // -1 = empty
    InstructionWatch watch;                // null: none
    void* watchUser;
};

// Receives every runtime error message of the machine (the instruction's own message first,
// then "Virtual Machine runtime error"). Null discards them, as the game does.
using DiagnosticReport = void (*)(VirtualMachine& machine, const char* text);

struct VirtualMachine {
    MemoryPool* pool = nullptr;
    int32_t globalCells = 0;
    int32_t stackCells = 0;   // per thread
    int32_t memoryCells = 0;  // N = globals + threads x stack cells
    int32_t threadCount = 0;

    uint8_t* code = nullptr;
    int32_t codeSize = 0;
    DecodedProgram program;   // the code as the dispatch loop runs it
    char* strings = nullptr;  // the string table with one extra terminator
    int32_t stringSize = 0;
    uint8_t* memoryTable = nullptr;
    int32_t memoryTableSize = 0;
    VmExport* exports = nullptr;
    int32_t exportCount = 0;
    HostCall* hosts = nullptr;
    int32_t hostCount = 0;
    // The short way of host entry k < vmAnswerHosts (see HostAnswer); a null answer when none.
    HostShortWay hostAnswers[vmAnswerHosts] = {};

    ValueCell* cells = nullptr;  // memoryCells cells; thread t's stack top is N - t x S
    VmThread* threads = nullptr;
    int32_t current = 0;  // the thread being run; host functions read it to know their caller
    int32_t signals[vmSignalCount] = {};
    bool halted = false;
    // False while no cell or register can hold a string or memory value: nothing but the
    // general path and host functions can put one there, and the dispatch loop sets this
    // before either. Until then the fused runs write cells without reading what they held.
    bool blocksSeen = false;
    // What the last tick charged against vmTickBudget: a slice for every run that did not
    // stop at once (the battle page's inspector shows it per second).
    int32_t lastTickCharged = 0;
    // Set by a tick of a lone thread before each run: how many more full slices the run may go
    // on into where a slice would end with its budget used up and the tick would at once start
    // the next (each is charged to lastTickCharged as the tick would). 0 for every other run.
    int32_t sliceRefills = 0;
    VmBreakpoints breakpoints = {};

    DiagnosticReport report = nullptr;
    void* reportUser = nullptr;  // for the report's own use

    // Checks the image as the loader does and builds the machine from copies of its parts.
    // A refused image, or one that needs more memory than the pool can give, leaves nothing
    // allocated and the machine empty.
    bool load(MemoryPool* owner, const uint8_t* image, uint32_t length);
    // Runs the export `_BOOT` on thread 0 to its end, with the given budget (negative is
    // unlimited). False without threads, without `_BOOT`, when thread 0 is busy, or when the
    // budget ran out first (thread 0 is then stopped).
    bool boot(int32_t budget = -1);
    // Prepares thread index to run from the export of that name (case-insensitive).
    bool start(int32_t index, const char* exportName);
    // Releases the thread's stack cells and clears its active and paused flags.
    void stop(int32_t index);
    // Runs the current thread until the budget (negative: unlimited) is used up or it stops.
    int32_t run(int32_t budget);
    // The game's periodic entry: shares vmTickBudget among the threads in slices. A lone
    // thread that sleeps on past this tick (a contestant between its seconds) gets the one
    // visit the passes would pay it here, inline.
    void tick(uint32_t elapsed) {
        if (threadCount == 1 && codeSize != 0 && threads[0].active && elapsed < threads[0].sleep &&
            (halted || threads[0].paused ||
             (static_cast<uint32_t>(threads[0].ip) < static_cast<uint32_t>(codeSize) &&
              static_cast<uint32_t>(threads[0].sp) <= static_cast<uint32_t>(memoryCells)))) {
            lastTickCharged = 0;
            threads[0].sleep -= elapsed;
            current = 0;
            return;
        }
        tickThreads(elapsed);
    }
    void halt() { halted = true; }
    // Gives every block back to the pool and clears the record.
    void release();

    // Breakpoints (nothing in the game sets them; a debugger would).
    bool setBreakpoint(int32_t slot, int32_t address);
    // Clears the halt of a breakpoint so that the next run passes it once.
    void resume();

    // Host interface (host_call.cpp). registerHost stores the function in the entry whose name
    // (after its '$') equals the upper-cased name; false when the program never uses it.
    bool registerHost(const char* name, HostFunction function, void* user);
    // The same with the short way beside it (function and answer must give the same results);
    // an entry past the first vmAnswerHosts keeps only the function.
    bool registerAnswerHost(const char* name, HostFunction function, HostAnswer answer,
                            void* user);
    int32_t currentThread() const { return current; }
    VmThread& caller() { return threads[current]; }
    // The calling thread's argument k: k = 0 is the last pushed, at SP. Null when missing.
    // These four run in every host call, so they are inline.
    ValueCell* argument(int32_t k) {
        if (!threads || current < 0 || current >= threadCount || k < 0) return nullptr;
        return cellAt(int64_t{threads[current].sp} + k);
    }
    // True with the value when argument k is an integer.
    bool argumentInt(int32_t k, int32_t& value) {
        const ValueCell* cell = argument(k);
        if (!cell || !cell->isInteger()) return false;
        value = cell->i;
        return true;
    }
    // True with the values when arguments 0 and 1 are both integers: one test for the pair,
    // as a two-argument host function reads them.
    bool argumentInts(int32_t& first, int32_t& second) {
        if (!threads || static_cast<uint32_t>(current) >= static_cast<uint32_t>(threadCount)) {
            return false;
        }
        const int64_t at = threads[current].sp;
        if (at < 0 || at + 1 >= memoryCells) return false;
        const ValueCell* const pair = cells + at;
        if ((pair[0].type | pair[1].type) != CellInteger) return false;
        first = pair[0].i;
        second = pair[1].i;
        return true;
    }
    // The caller's R1 becomes that integer.
    void setResult(int32_t value) {
        if (!threads || current < 0 || current >= threadCount) return;
        threads[current].registers[1].setInt(value);
    }
    // The caller waits until ticks have consumed that much elapsed time.
    void sleep(uint32_t time) {
        if (!threads || current < 0 || current >= threadCount) return;
        threads[current].sleep = time;
    }

    // Runtime error: the message (when not empty), halt, then "Virtual Machine runtime error".
    void runtimeError(const char* message);
    // Index of the export of that name, or -1.
    int32_t findExport(const char* name) const;
    // The cell of index, or null when it does not exist.
    ValueCell* cellAt(int64_t index) {
        return index >= 0 && index < memoryCells ? &cells[index] : nullptr;
    }

private:
    bool prepare(int32_t index, const char* exportName);
    void tickThreads(uint32_t elapsed);
};
