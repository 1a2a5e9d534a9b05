// The machine's life: loading an image into pool blocks, preparing threads, the tick that
// shares a budget among them, and giving everything back.

#include "script/machine/virtual_machine.h"

#include <cstring>

#include "script/machine/bytecode_image.h"
#include "script/machine/instructions.h"

namespace {

// Allocates bytes (a size of 0 needs no block); false on exhaustion.
template <class T>
bool takeBlock(MemoryPool* pool, uint64_t bytes, T*& out) {
    // Cleared first, so that after a failure release finds null here and not a stale pointer.
    out = nullptr;
    if (bytes == 0) return true;
    // The size is tested in 64 bits before the cast below, which would otherwise cut an oversized
    // request down to a small block.
    if (bytes > UINT32_MAX - 64 || !poolCanGive(*pool, bytes)) return false;
    out = static_cast<T*>(pool->allocate(static_cast<uint32_t>(bytes)));
    return out != nullptr;
}

void giveBack(MemoryPool* pool, void* block) {
    if (block) pool->free(block);
}

}  // namespace

bool VirtualMachine::load(MemoryPool* owner, const uint8_t* image, uint32_t length) {
    // Loading over a loaded machine gives back the old blocks first. Only the report and its user
    // pointer outlive the reset; host functions and breakpoints must be set again after each load.
    if (pool) release();
    DiagnosticReport keptReport = report;
    void* keptUser = reportUser;
    *this = VirtualMachine{};
    report = keptReport;
    reportUser = keptUser;

    ImageView view;
    if (!owner || !view.open(image, length)) return false;
    const ImageHeader& h = view.header;
    // The counts are kept as int32_t later, so larger ones are refused. The string table must stay
    // one byte smaller still, because a terminator is added to it.
    if (h.codeSize > INT32_MAX || h.stringSize >= INT32_MAX || h.memorySize > INT32_MAX ||
        h.exportCount > INT32_MAX || h.hostCount > INT32_MAX || h.threadCount > INT32_MAX) {
        return false;
    }
    const uint64_t cellBytes = uint64_t{sizeof(ValueCell)} * uint64_t(view.memoryCells);
    const uint64_t threadBytes = uint64_t{sizeof(VmThread)} * h.threadCount;
    const uint64_t exportBytes = uint64_t{sizeof(VmExport)} * h.exportCount;
    const uint64_t hostBytes = uint64_t{sizeof(HostCall)} * h.hostCount;
    const int32_t entries = DecodedProgram::countEntries(view.code, h.codeSize);
    const uint64_t programBytes = DecodedProgram::bytesFor(entries, h.codeSize);
    // Everything together must fit before anything is taken, so that an image asking for more
    // than the pool holds never disturbs it.
    const uint64_t total = cellBytes + threadBytes + exportBytes + hostBytes + h.codeSize +
                           h.stringSize + 1 + h.memorySize + programBytes + 9 * 40;
    if (!poolCanGive(*owner, total)) return false;

    pool = owner;
    if (!takeBlock(pool, cellBytes, cells) || !takeBlock(pool, threadBytes, threads) ||
        !takeBlock(pool, h.codeSize, code) || !takeBlock(pool, h.stringSize + 1u, strings) ||
        !takeBlock(pool, h.memorySize, memoryTable) || !takeBlock(pool, exportBytes, exports) ||
        !takeBlock(pool, hostBytes, hosts) || programBytes > UINT32_MAX - 64 ||
        !program.build(pool, view.code, h.codeSize)) {
        // The counts are still 0 here, so release walks no cells or registers and only gives back
        // the blocks already taken. Setting the counts any earlier would make it read types from
        // memory that has not been zeroed yet.
        release();
        return false;
    }
    globalCells = static_cast<int32_t>(h.globalCells);
    stackCells = static_cast<int32_t>(h.stackCells);
    memoryCells = view.memoryCells;
    threadCount = static_cast<int32_t>(h.threadCount);
    codeSize = static_cast<int32_t>(h.codeSize);
    stringSize = static_cast<int32_t>(h.stringSize);
    memoryTableSize = static_cast<int32_t>(h.memorySize);
    exportCount = static_cast<int32_t>(h.exportCount);
    hostCount = static_cast<int32_t>(h.hostCount);

    // Zeroed cells and threads are integer 0 everywhere, inactive, not sleeping.
    if (cells) std::memset(static_cast<void*>(cells), 0, cellBytes);
    if (threads) std::memset(static_cast<void*>(threads), 0, threadBytes);
    if (codeSize > 0) std::memcpy(code, view.code, h.codeSize);
    if (stringSize > 0) std::memcpy(strings, view.strings, h.stringSize);
    strings[stringSize] = 0;
    if (memoryTableSize > 0) std::memcpy(memoryTable, view.memory, h.memorySize);
    for (int32_t e = 0; e < exportCount; ++e) {
        std::memcpy(exports[e].name, view.exportName(e), sizeof exports[e].name);
        exports[e].name[sizeof exports[e].name - 1] = 0;
        exports[e].address = static_cast<int32_t>(view.exportAddress(e));
    }
    for (int32_t k = 0; k < hostCount; ++k) {
        std::memcpy(hosts[k].name, view.hostName(k), sizeof hosts[k].name);
        hosts[k].name[sizeof hosts[k].name - 1] = 0;
        // Stays null until registerHost fills the entry, so hosts are registered after load.
        hosts[k].function = nullptr;
        hosts[k].user = nullptr;
    }
    for (HostShortWay& way : hostAnswers) way = HostShortWay{};
    // An empty slot needs -1, because 0 is a valid code address.
    for (int32_t& a : breakpoints.addresses) a = -1;
    return true;
}

void VirtualMachine::release() {
    if (pool) {
        // Cells and registers own strings and memory blocks of their own, so these go back before
        // the arrays that hold the only pointers to them.
        for (int32_t c = 0; cells && c < memoryCells; ++c) cells[c].release();
        for (int32_t t = 0; threads && t < threadCount; ++t) {
            for (ValueCell& r : threads[t].registers) r.release();
        }
        giveBack(pool, cells);
        giveBack(pool, threads);
        giveBack(pool, code);
        giveBack(pool, strings);
        giveBack(pool, memoryTable);
        giveBack(pool, exports);
        giveBack(pool, hosts);
        program.release(pool);
    }
    DiagnosticReport keptReport = report;
    void* keptUser = reportUser;
    *this = VirtualMachine{};
    report = keptReport;
    reportUser = keptUser;
}

// Only the wanted name is turned to upper case, "_boot" to "_BOOT"; the stored names are compared
// as they are. With duplicate exports the first one wins, and a null name is looked up as an empty
// one.
int32_t VirtualMachine::findExport(const char* name) const {
    char wanted[48];
    int32_t n = 0;
    for (; name && name[n]; ++n) {
        if (n >= 47) return -1;  // names of 48 bytes or more never match
        char c = name[n];
        wanted[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    wanted[n] = 0;
    for (int32_t e = 0; e < exportCount; ++e) {
        if (std::strcmp(exports[e].name, wanted) == 0) return e;
    }
    return -1;
}

// All checks come before the first change, so a refusal leaves the thread and current untouched.
// On success current becomes index, which boot relies on for its run and start may undo.
bool VirtualMachine::prepare(int32_t index, const char* exportName) {
    int32_t e = findExport(exportName);
    if (e < 0 || index < 0 || index >= threadCount) return false;
    VmThread& t = threads[index];
    if (t.active) return false;
    t.active = 1;
    t.paused = 0;
    // With 100 cells and 20 per stack, thread 0 starts at 100 and thread 1 at 80. SP begins one
    // past the thread's own cells, since the stack grows downward: thread 1 uses 79 down to 60.
    t.sp = t.bp = static_cast<int32_t>(int64_t{memoryCells} - int64_t{index} * stackCells);
    t.ip = exports[e].address;
    for (ValueCell& r : t.registers) r.release();
    current = index;
    // The return marker: RET to -1 ends the thread. A thread without stack gets none.
    if (t.sp >= 1) {
        --t.sp;
        cells[t.sp].setInt(-1);
    }
    return true;
}

bool VirtualMachine::boot(int32_t budget) {
    if (threadCount == 0) return false;
    int32_t previous = current;
    if (!prepare(0, "_BOOT")) return false;
    int32_t result = run(budget);
    // A thread cut off by the budget would stay active and block the next boot, so it is stopped.
    // Any other result returns true, a runtime error included.
    if (result == RunBudget) stop(0);
    current = previous;
    return result != RunBudget;
}

bool VirtualMachine::start(int32_t index, const char* exportName) {
    int32_t previous = current;
    if (!prepare(index, exportName)) return false;
    // Starting a thread must not take the turn from one that is still active; otherwise the new
    // thread stays current.
    if (previous >= 0 && previous < threadCount && threads[previous].active) current = previous;
    return true;
}

void VirtualMachine::stop(int32_t index) {
    if (index < 0 || index >= threadCount) return;
    // The same top as in prepare: with 100 cells and 20 per stack, thread 1 gives back cells 60 to
    // 79. Its registers keep their values until prepare releases them.
    int64_t top = int64_t{memoryCells} - int64_t{index} * stackCells;
    for (int64_t c = top - stackCells; c < top; ++c) {
        if (c >= 0) cells[c].release();
    }
    threads[index].active = 0;
    threads[index].paused = 0;
}

int32_t VirtualMachine::run(int32_t budget) {
    if (!threads || current < 0 || current >= threadCount) return RunEnded;
    return executeInstructions(*this, budget);
}

void VirtualMachine::tickThreads(uint32_t elapsed) {
    lastTickCharged = 0;
    if (codeSize == 0 || threadCount == 0) return;
    bool anyActive = false;
    for (int32_t t = 0; t < threadCount && !anyActive; ++t) anyActive = threads[t].active != 0;
    if (!anyActive) return;

    int32_t budget = vmTickBudget;
    bool progress = true;
    // Each pass visits every active thread once. A pass in which none used a slice ends the tick,
    // even with budget left; otherwise passes repeat until the budget is gone. As each visit takes
    // elapsed off again, a sleep of 40 with an elapsed time of 16 goes 24, 8, 0 and ends on the
    // third visit, provided another thread keeps the passes going.
    while (progress) {
        progress = false;
        for (int32_t t = 0; t < threadCount; ++t) {
            VmThread& thread = threads[t];
            if (!thread.active) continue;
            // Every visit counts the elapsed time again, so a sleeper wakes within a long tick.
            thread.sleep = elapsed >= thread.sleep ? 0 : thread.sleep - elapsed;
            current = t;
            // What run would answer at once, without entering it: a halted machine or a paused
            // thread, and a sleeper whose IP and SP are sound (bad ones fail in run).
            if (halted || thread.paused) continue;
            // The unsigned casts make a negative IP or SP huge, so one comparison covers both
            // ends. SP may equal memoryCells, which is thread 0 with an empty stack.
            if (thread.sleep != 0 && static_cast<uint32_t>(thread.ip) < static_cast<uint32_t>(codeSize) &&
                static_cast<uint32_t>(thread.sp) <= static_cast<uint32_t>(memoryCells)) {
                continue;
            }
            // The budget of 10240 is exactly 160 slices of 64. The short last slice serves a
            // budget that does not divide evenly: 100 would give 64, then 36.
            bool lastSlice = budget < vmTickSlice;
            // A lone thread whose slice ends with the budget used up is run again at once, with
            // nothing in between: the run goes on into those slices itself.
            const int32_t refills =
                threadCount == 1 && !lastSlice ? (budget - vmTickSlice) / vmTickSlice : 0;
            // At a full budget this is (10240 - 64) / 64 = 159, which with the slice passed to run
            // makes up all 160.
            sliceRefills = refills;
            int32_t result = run(lastSlice ? budget : vmTickSlice);
            // Takes off the refills the run used up, before the continue below can skip it. If 3
            // of 159 are left, 156 * 64 = 9984 goes, and 256 remains for this slice and those 3.
            budget -= vmTickSlice * (refills - sliceRefills);
            // Back to 0, so that a run called by the host outside a tick stops at its own budget.
            sliceRefills = 0;
            // A run that ended halted or asleep is not charged its last slice and does not count
            // as progress, or a pass of sleepers would use up the budget.
            if (result == RunHalted || result == RunSleeping) continue;
            // The whole slice is charged even when the thread ended partway through it.
            lastTickCharged += lastSlice ? budget : vmTickSlice;
            budget -= vmTickSlice;
            progress = true;
            if (budget <= 0 || lastSlice) return;
        }
    }
}

// The address is stored unchecked, and -1 empties the slot. Whether breakpoints are enabled is a
// separate flag that this does not touch.
bool VirtualMachine::setBreakpoint(int32_t slot, int32_t address) {
    if (slot < 0 || slot >= vmBreakpointCount) return false;
    breakpoints.addresses[slot] = address;
    return true;
}

void VirtualMachine::resume() {
    // Clears any halt, whether it came from a breakpoint, halt or a runtime error.
    halted = false;
    breakpoints.skipOnce = true;
}

void VirtualMachine::runtimeError(const char* message) {
    if (report && message && *message) report(*this, message);
    // Set between the two reports: during the first the callback still sees the machine as it ran,
    // during the second it is halted. The halt happens without a report function too.
    halted = true;
    if (report) report(*this, "Virtual Machine runtime error");
}
