#pragma once
// Charging a block of the dispatch loop (machine_dispatch.cpp) from the run's budget, or, for a
// lone thread's tick, into the tick's next slice (vm.sliceRefills) as the tick charges it. A
// block that runs over the end of the slice is charged whole into the next slice and runs as
// one; SliceRefill keeps what an error in it before the slice's end needs to undo that charge.

#include <cstdint>

#include "script/machine/decoded_program.h"
#include "script/machine/virtual_machine.h"

// The last block charged into a slice taken early: its entries before the slice's end, and the
// budget and refill count it left (until a later block is charged, or the next slice taken,
// they stay as that block left them).
struct SliceRefill {
    uintptr_t from = 0;
    uintptr_t at = 0;
    int64_t left = 0;
    int32_t mark = 0;

    // True when an error at pc comes before the end of that slice: the run never got into it.
    bool undoes(const VirtualMachine& vm, int64_t budgetLeft, const MachineOp* pc) const {
        return at != 0 && vm.sliceRefills == mark && budgetLeft == left &&
               reinterpret_cast<uintptr_t>(pc) >= from && reinterpret_cast<uintptr_t>(pc) < at;
    }
};

// Charges the block at pc into the tick's next slice when the budget left does not cover it,
// a slice is left and the block fits into what is left and that slice. False, with nothing
// changed, otherwise.
inline bool chargeIntoNextSlice(VirtualMachine& vm, SliceRefill& refill, int64_t& left,
                                const MachineOp* pc) {
    if (left >= pc->rest || vm.sliceRefills <= 0 || left + vmTickSlice < pc->rest) return false;
    refill.from = reinterpret_cast<uintptr_t>(pc);
    refill.at = reinterpret_cast<uintptr_t>(pc + left);
    --vm.sliceRefills;
    vm.lastTickCharged += vmTickSlice;
    left += vmTickSlice - pc->rest;
    refill.left = left;
    refill.mark = vm.sliceRefills;
    return true;
}

// Charges the block at pc as a charged block starts with breakpoints off: from the budget when
// it covers the block, else into the next slice. False, with nothing changed, when neither
// (the block then goes one turn at a time).
__attribute__((always_inline)) inline bool chargeBlock(VirtualMachine& vm, SliceRefill& refill,
                                                       int64_t& left, const MachineOp* pc) {
    if (left >= pc->rest) {
        left -= pc->rest;
        return true;
    }
    return chargeIntoNextSlice(vm, refill, left, pc);
}
