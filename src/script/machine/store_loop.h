#pragma once
// The loop whose whole body is one indexed store, as the compiler writes
//     for (...; i <= N; i++) a[i] = v;    and    for (...; j <= N; j = j + i) a[j] = v;
// a block of the store and its JMP (FuseIndexedStore..Jump) to a block of the step and its
// condition (FuseStepCompareSame... or FuseStrideCompare...) whose JE, when the condition
// holds, falls back into the store. The dispatch loop runs such a pair here, turn after turn,
// while the budget covers both blocks: each block is charged as BLOCK charges it, and the cells
// change exactly as the entries change them one after the other. What the turns leave only in
// registers is written once, when the loop hands back; a turn that cannot go this way (an index
// outside the memory or not an integer, a string or memory value in the way) hands back
// before it changes anything, to the entry that would have run it.

#include <cstdint>

#include "script/machine/decoded_program.h"
#include "script/machine/sign_test.h"
#include "script/machine/slice_refill.h"
#include "script/machine/value_cell.h"

// How the step's block moves the loop's local.
enum StoreLoopStep : uint8_t {
    StoreLoopStepSame,   // ADD LOCAL[n], k and the condition on that local
    StoreLoopStrideByN,  // x = x + k, then the condition on x
    StoreLoopStrideByL,  // x = x + y with y a local, then the condition on x
};

// Where the loop handed back: the entry the dispatch loop goes on with, and how.
enum StoreLoopExit : uint8_t {
    StoreLoopAtStore,         // the store entry, its block charged: its own fused handler
    StoreLoopAtStep,          // the step entry, its block charged: its own fused handler
    StoreLoopStepUncharged,   // the step entry, its block not charged: BLOCK
    StoreLoopStoreUncharged,  // the store entry, its block not charged: BLOCK
    StoreLoopEnded,           // the condition failed: the JE's target
};

// What the loop reads of the running thread; none of it changes while it runs.
struct StoreLoopFrame {
    ValueCell* cells;
    uint64_t cellCount;
    int64_t bp;
    int32_t sp;
    ValueCell* regs;
    bool blocksSeen;     // a cell may hold a string or memory value
    VirtualMachine* vm;  // for the tick's slices the blocks may be charged into
    SliceRefill* refill;
    int64_t left;  // the budget: on the way in, and as the loop left it
};

// The entries of the step's block its fused handler covers, the JE last.
constexpr int32_t storeLoopStepLength(StoreLoopStep step) {
    return step == StoreLoopStepSame ? 7 : 10;
}

// Runs the loop from the store entry s (its block charged; the step entry is its JMP's
// target) and says where it handed back; f.left is the budget, charged block by block (into
// a lone thread's next slice, too).
template <bool ValueFromLocal, StoreLoopStep Step>
__attribute__((noinline)) StoreLoopExit runStoreLoop(StoreLoopFrame& f, const MachineOp* s) {
    int64_t left = f.left;
    const MachineOp* const t = s[6].to;
    ValueCell* const cells = f.cells;
    const uint64_t cellCount = f.cellCount;
    const int32_t sp = f.sp;
    // The store's registers (both take the value) and the step's: the reloaded one, the bound's
    // and the test's for the same local; the bound's and the test's for a stride.
    ValueCell* const storeJ = f.regs + s->values[0];
    ValueCell* const storeK = f.regs + s[3].values[0];
    ValueCell* const stepR = f.regs + t[1].values[0];
    ValueCell* const stepJ = f.regs + (Step == StoreLoopStepSame ? t[2].values[0] : t->values[0]);
    ValueCell* const stepK = f.regs + (Step == StoreLoopStepSame ? t[3].values[0] : t[1].values[0]);
    const int64_t indexCell = f.bp - s->values[1];
    const int64_t valueCell = ValueFromLocal ? f.bp - s[2].values[1] : 0;
    const int64_t movedCell = f.bp - (Step == StoreLoopStepSame ? t->values[0] : t[1].values[1]);
    const int64_t strideCell = Step == StoreLoopStrideByL ? f.bp - t->values[1] : 0;
    const MachineOp& bound = Step == StoreLoopStepSame ? t[2] : t[5];
    const int32_t test = t->handler - (Step == StoreLoopStepSame    ? HandleFuseStepCompareSameLgz
                                       : Step == StoreLoopStrideByN ? HandleFuseStrideCompareNLgz
                                                                    : HandleFuseStrideCompareLLgz);
    const uint32_t mask = signTestMask(test);
    // What the whole loop needs once: the pushed cell, the locals and the registers.
    if (sp < 1 || cells[sp - 1].type > CellFloat || static_cast<uint64_t>(indexCell) >= cellCount ||
        static_cast<uint64_t>(valueCell) >= cellCount ||
        static_cast<uint64_t>(movedCell) >= cellCount ||
        static_cast<uint64_t>(strideCell) >= cellCount || bound.kinds[1] != CellInteger ||
        (Step != StoreLoopStrideByL && t->kinds[1] != CellInteger) ||
        (!ValueFromLocal && s[2].kinds[1] > CellFloat) ||
        (storeJ->type | storeK->type | stepR->type | stepJ->type | stepK->type) > CellFloat) {
        f.left = left;
        return StoreLoopAtStore;
    }
    ValueCell* const slot = cells + (sp - 1);
    ValueCell* const moved = cells + movedCell;
    const uint64_t cellLimit = cellCount;
    const int32_t limit = bound.values[1];
    const int32_t constantStep = t->values[1];

    // The registers as the last store and the last step left them.
    uint32_t valueType = CellInteger;
    int32_t value = 0;
    int32_t movedTo = 0;
    bool holds = true;
    bool stored = false;
    bool stepped = false;
    const auto putStore = [&] {
        if (!stored) return;
        storeJ->type = storeK->type = valueType;
        storeJ->i = storeK->i = value;
    };
    const auto putStep = [&] {
        if (!stepped) return;
        if (Step == StoreLoopStepSame) {
            stepR->type = CellInteger;
            stepR->i = movedTo;
        }
        stepJ->type = CellInteger;
        stepJ->i = limit;
        stepK->type = CellInteger;
        stepK->i = holds ? 1 : 0;
    };

    for (;;) {
        // The store: the index through the pushed cell, the value read after the push.
        const ValueCell& at = cells[indexCell];
        const int32_t index = at.i;
        if (at.type != CellInteger || static_cast<uint32_t>(index) >= cellLimit) {
            putStore();
            putStep();
            f.left = left;
            return StoreLoopAtStore;
        }
        uint32_t type = CellInteger;
        int32_t v = s[2].values[1];
        if (ValueFromLocal) {
            if (valueCell == int64_t{sp} - 1) {
                v = index;
            } else {
                type = cells[valueCell].type;
                v = cells[valueCell].i;
            }
        } else {
            type = s[2].kinds[1];
        }
        ValueCell* const target = cells + index;
        if (type > CellFloat || (f.blocksSeen && target->type > CellFloat)) {
            putStore();
            putStep();
            f.left = left;
            return StoreLoopAtStore;
        }
        slot->type = CellInteger;
        slot->i = 0;
        target->type = type;
        target->i = v;
        valueType = type;
        value = v;
        stored = true;
        if (!chargeBlock(*f.vm, *f.refill, left, t)) {
            putStep();
            putStore();
            f.left = left;
            return StoreLoopStepUncharged;
        }

        // The step and its condition.
        int32_t by = constantStep;
        uint32_t byType = CellInteger;
        if (Step == StoreLoopStrideByL) {
            byType = cells[strideCell].type;
            by = cells[strideCell].i;
        }
        if ((byType | moved->type) != CellInteger) {
            putStep();
            putStore();
            f.left = left;
            return StoreLoopAtStep;
        }
        movedTo = static_cast<int32_t>(static_cast<uint32_t>(moved->i) + static_cast<uint32_t>(by));
        moved->i = movedTo;
        holds = signTestHolds(mask, static_cast<int32_t>(static_cast<uint32_t>(movedTo) -
                                                         static_cast<uint32_t>(limit)));
        stepped = true;
        if (!holds) {
            putStore();
            putStep();
            f.left = left;
            return StoreLoopEnded;
        }
        if (!chargeBlock(*f.vm, *f.refill, left, s)) {
            putStore();
            putStep();
            f.left = left;
            return StoreLoopStoreUncharged;
        }
    }
}
