#pragma once
// The loop whose body opens with the test of a host's answer, as the compiler writes
//     for (...; i < N; i++) { if (host(a, b) == k) { ... } }
// (Map(i, j) == 1 over a square, say): while the test fails, the two pushes, the host's short
// way (HostAnswer), the POPN's block and the test, the lone JMP back to the step, and the step
// with its condition (FuseStepCompareSame...) run here turn after turn, each block charged as
// BLOCK charges it (into the tick's next slice, too) and every cell and register written as
// the entries write them. Where anything else comes, the loop hands back to the entry that
// would run it.

#include <cstdint>

#include "script/machine/decoded_program.h"
#include "script/machine/slice_refill.h"
#include "script/machine/virtual_machine.h"

// Where the loop handed back, at exit.pc.
enum HostTestLoopWay : uint8_t {
    HostTestLoopAtTest,   // the test entry, its block charged, nothing written: its own handler
    HostTestLoopBlock,    // a block not charged (or the body's, after the test held): BLOCK
    HostTestLoopAddress,  // an entry whose block is charged: its own handler
    HostTestLoopThrough,  // the condition failed: the jump from its JE (JUMP_THROUGH)
    HostTestLoopCrash,    // the host failed at the CALL: "CALL function crash"
};

struct HostTestLoopExit {
    HostTestLoopWay way;
    const MachineOp* pc;
    int32_t sp;    // the thread's stack pointer then
    int64_t left;  // the budget then
};

// What the loop works on: the running thread's memory, pointers and registers, the budget.
struct HostTestLoopFrame {
    VirtualMachine* vm;
    ValueCell* cells;
    uint64_t cellLimit;
    int64_t bp;
    int32_t sp;
    ValueCell* regs;
    int64_t left;
    SliceRefill* refill;
};

// Runs the loop from the test entry x (a FusePairHost...Loop, its block charged, breakpoints
// off); unequal tells a != test from an == test.
HostTestLoopExit runHostTestLoop(const HostTestLoopFrame& f, const MachineOp* x, bool unequal);
