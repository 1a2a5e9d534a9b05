// The dispatch loop of the script machine over a program's decoded entries (decoded_program.h).
//
// The budget is charged once per block: when the remaining budget covers every instruction
// from an entry to the end of its block, the loop takes them all off at once and runs the
// entries back to back, jumping from handler to handler by the address in each entry (fused
// handlers may then run several entries in one go). When it does not, or when breakpoints are
// on, the loop goes one turn per instruction, checking the breakpoints and the budget before
// each as the machine always has, and runs only single handlers. So a run stops with the
// budget used up at exactly the instruction where it always did.
//
// State that only a host function, BPX or a breakpoint changes (active, halt, pause, sleep, the
// breakpoint switch) is checked on entry and after each of them. IP and SP are checked where an
// instruction changes them; an entry's own IP is its offset.

#include <cstdint>

#include "script/machine/decoded_program.h"
#include "script/machine/instructions.h"
#include "script/machine/host_test_loop.h"
#include "script/machine/operand_access.h"
#include "script/machine/slice_refill.h"
#include "script/machine/store_loop.h"
#include "script/machine/virtual_machine.h"

namespace {

// True when the turn must stop at a breakpoint (the machine is then halted).
bool stopsAtBreakpoint(VirtualMachine& vm, int32_t ip) {
    for (int32_t address : vm.breakpoints.addresses) {
        if (address != ip) continue;
        if (vm.breakpoints.skipOnce) {
            vm.breakpoints.skipOnce = false;
            return false;
        }
        vm.halted = true;
        return true;
    }
    return false;
}

inline bool bothNumbers(uint32_t a, uint32_t b) {
    return (a | b) <= CellFloat;
}

// POPN of a few cells (0 ... 4) that all hold numbers: giving them back is making them integer
// 0. False, with nothing changed, when one holds a block. Two, the usual count, without a loop.
__attribute__((always_inline)) inline bool popFewNumbers(ValueCell* top, int32_t count) {
    if (count == 2) {
        if ((top[0].type | top[1].type) > CellFloat) return false;
        top[0].type = top[1].type = CellInteger;
        top[0].i = top[1].i = 0;
        return true;
    }
    uint32_t types = 0;
    for (int32_t k = 0; k < count; ++k) types |= top[k].type;
    if (types > CellFloat) return false;
    for (int32_t k = 0; k < count; ++k) {
        top[k].type = CellInteger;
        top[k].i = 0;
    }
    return true;
}

// An immediate number operand as a float.
inline float immediateFloat(uint8_t kind, int32_t value) {
    ValueCell c;
    c.type = kind;
    c.i = value;
    return c.asFloat();
}

// Integer remainder and quotient as MOD and DIV give them: by -1, 0 and the wrapped negation.
// b is never 0 here.
inline int32_t remainderOf(int32_t a, int32_t b) {
    return b == -1 ? 0 : a % b;
}
inline int32_t quotientOf(int32_t a, int32_t b) {
    return b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b;
}

}  // namespace

// Computed goto is a compiler extension; the loop is written for the compilers that have it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wgnu-label-as-value"
#endif

#define SAVE(at)    \
    do {            \
        th.ip = at; \
        th.sp = sp; \
        th.bp = static_cast<int32_t>(bp); \
    } while (0)
#define FAIL_AT(at, text) \
    do {                  \
        failIp = (at);    \
        message = (text); \
        goto fail;        \
    } while (0)
// Starts the block at pc: whole when the budget covers it, else one turn at a time.
#define BLOCK()                                   \
    do {                                          \
        if (!breakpointsOn && left >= pc->rest) { \
            left -= pc->rest;                     \
            stepping = false;                     \
            goto* pc->address;                    \
        }                                         \
        stepping = true;                          \
        goto* stepLabels[pc->handler];            \
    } while (0)
#define NEXT()                                               \
    do {                                                     \
        ++pc;                                                \
        if (stepping) goto* stepLabels[pc->handler];         \
        goto* pc->address;                                   \
    } while (0)
#define JUMP_ENTRY(entry) \
    do {                  \
        pc = entry;       \
        BLOCK();          \
    } while (0)
// A taken jump from a fused entry: when it lands on a lone JMP (an if's end inside a loop
// body, say) whose block the budget covers, that block is charged and the run goes on at its
// target, as BLOCK and h_Jmp would.
#define JUMP_THROUGH(entry)                                                      \
    do {                                                                         \
        pc = (entry);                                                            \
        if (pc->handler == HandleJmp && !breakpointsOn && left >= pc->rest) {    \
            left -= pc->rest;                                                    \
            pc = pc->to;                                                         \
        }                                                                        \
        BLOCK();                                                                 \
    } while (0)
// The end of a fused compare: the test's result (1 or 0) into cell, then the JE at pc + jeAt,
// taken when the test failed, or the block after it.
#define TEST_RESULT_JUMP(cell, holds, jeAt) \
    do {                                    \
        (cell)->type = CellInteger;         \
        (cell)->i = (holds) ? 1 : 0;        \
        pc += (jeAt);                       \
        if (!(holds)) JUMP_THROUGH(pc->to); \
        ++pc;                               \
        BLOCK();                            \
    } while (0)
// The entry at a code offset inside the code; an offset inside an instruction is decoded
// into the side entries, whose second one finds the way back.
#define LOCATE(offset)                                                                  \
    do {                                                                                \
        const int32_t entry_ = entryAt[offset];                                         \
        if (entry_ >= 0) {                                                              \
            pc = ops + entry_;                                                          \
        } else {                                                                        \
            decodeMachineOp(vm.code, codeSize, static_cast<uint32_t>(offset), side[0]); \
            side[1] = MachineOp{};                                                      \
            side[1].handler = side[1].single = HandleResync;                            \
            side[0].address = labels[side[0].handler];                                  \
            side[1].address = labels[HandleResync];                                     \
            side[1].ip = side[0].next;                                                  \
            pc = side;                                                                  \
        }                                                                               \
    } while (0)
// Goes on at a computed offset, as the next turn would: -1 ends the thread, an offset outside
// the code or a stack pointer outside the memory is a runtime error.
#define JUMP_TO(offset)                                                                      \
    do {                                                                                     \
        const int32_t to_ = (offset);                                                        \
        if (to_ == -1) goto ended;                                                           \
        if (static_cast<uint32_t>(to_) >= codeSize || static_cast<uint32_t>(sp) > cellLimit) \
            FAIL_AT(to_, "");                                                                \
        LOCATE(to_);                                                                         \
        BLOCK();                                                                             \
    } while (0)
#define REG(k) (regs + pc->values[k])
// The local cell an operand names, or the generic path when it does not exist.
#define LOCAL(k, name)                                                   \
    const int64_t name##Index = int64_t{bp} - pc->values[k];             \
    if (static_cast<uint64_t>(name##Index) >= cellCount) goto h_Generic; \
    ValueCell* const name = cells + name##Index
#define GLOBAL(k, name)                                                    \
    if (static_cast<uint32_t>(pc->values[k]) >= cellLimit) goto h_Generic; \
    ValueCell* const name = cells + pc->values[k]

int32_t executeInstructions(VirtualMachine& vm, int32_t budget) {
#define MACHINE_LABEL(name) &&h_##name,
    static void* const labels[] = {MACHINE_HANDLERS(MACHINE_LABEL)};
#undef MACHINE_LABEL
    // One turn per instruction: every handler goes through the turn's checks first, except the
    // two that are no instruction.
#define MACHINE_STEP_LABEL(name) \
    Handle##name == HandleEnd ? &&h_End : Handle##name == HandleResync ? &&h_Resync : &&turn,
    static void* const stepLabels[] = {MACHINE_HANDLERS(MACHINE_STEP_LABEL)};
#undef MACHINE_STEP_LABEL

    const int32_t self = vm.current;
    VmThread& th = vm.threads[self];
    ValueCell* const cells = vm.cells;
    // One 64-bit limit for every cell index check, 32-bit pointers and 64-bit indexes alike.
    const uint64_t cellLimit = static_cast<uint32_t>(vm.memoryCells);
    const uint64_t cellCount = cellLimit;
    ValueCell* const regs = th.registers;
    const uint32_t codeSize = static_cast<uint32_t>(vm.codeSize);
    const MachineOp* const ops = vm.program.ops;
    const int32_t* const entryAt = vm.program.entryAt;
    const bool unlimited = budget < 0;
    int64_t left = unlimited ? INT64_MAX : budget;
    MachineOp side[2];
    const MachineOp* pc = nullptr;
    bool stepping = false;
    const char* message = "";
    int32_t failIp = 0;
    int32_t sp = 0;
    // BP is kept 64 bits wide, as every local cell index is computed from it.
    int64_t bp = 0;
    bool breakpointsOn = false;
    // The last block charged into the tick's next slice (see turn): its entries before the
    // slice's end, and the budget and refill count it left.
    SliceRefill refill;

    // The entries learn their handlers' addresses at the program's first run.
    if (!vm.program.bound) {
        for (int32_t k = 0; k <= vm.program.count; ++k) {
            vm.program.ops[k].address = labels[vm.program.ops[k].handler];
        }
        vm.program.bound = true;
    }

enter:
    if (!th.active) return RunEnded;
    if (vm.halted || th.paused) return RunHalted;
    sp = th.sp;
    bp = th.bp;
    if (static_cast<uint32_t>(th.ip) >= codeSize || static_cast<uint32_t>(sp) > cellLimit) {
        FAIL_AT(th.ip, "");
    }
    if (th.sleep != 0) return RunSleeping;
    breakpointsOn = vm.breakpoints.enabled;
    LOCATE(th.ip);
    BLOCK();

turn:
    if (breakpointsOn && stopsAtBreakpoint(vm, pc->ip)) {
        SAVE(pc->ip);
        return RunHalted;
    }
    // The tick's next slice of a lone thread (vm.sliceRefills), charged as the tick charges
    // it. Breakpoints are checked again at the start of a run, so with them on the run ends.
    // A block that runs over the end of the slice is charged whole here, into the next slice,
    // and runs as one; an error in it before the slice's end undoes that charge at fail.
    if (left < pc->rest && vm.sliceRefills > 0 && !breakpointsOn) {
        if (chargeIntoNextSlice(vm, refill, left, pc)) {
            stepping = false;
            goto* pc->address;
        }
        if (left == 0) {
            --vm.sliceRefills;
            vm.lastTickCharged += vmTickSlice;
            left = vmTickSlice;
        }
    }
    if (left == 0) {
        SAVE(pc->ip);
        return RunBudget;
    }
    if (breakpointsOn && vm.breakpoints.watch) {
        SAVE(pc->ip);
        if (!vm.breakpoints.watch(vm, pc->ip, vm.breakpoints.watchUser)) {
            vm.halted = true;
            return RunHalted;
        }
    }
    --left;
    goto* labels[pc->single];

h_End:
    FAIL_AT(pc->ip, "");
h_Resync:
    JUMP_TO(pc->ip);
h_Invalid:
    FAIL_AT(pc->ip, "INVALID INSTR");
h_BadPointer:
    FAIL_AT(pc->ip, "");

h_Generic : {
    vm.blocksSeen = true;
    int32_t to = 0;
    int32_t newSp = sp;
    int32_t newBp = static_cast<int32_t>(bp);
    const int32_t outcome = executeInstruction(vm, *pc, regs, newSp, newBp, to, message);
    sp = newSp;
    bp = newBp;
    if (outcome == StepNext) {
        if (static_cast<uint32_t>(sp) > cellLimit) FAIL_AT(pc->next, "");
        // A jump not taken ends its block like any other: the next one is charged anew.
        if (pc->rest == 1) {
            ++pc;
            BLOCK();
        }
        NEXT();
    }
    if (outcome == StepJump) JUMP_TO(to);
    failIp = pc->ip;
    goto fail;
}

    // Moves between registers, cells and immediates: numbers are copied here, strings and
    // memory (which need blocks) go the generic way.
h_MovRN : {
    ValueCell* const d = REG(0);
    if (d->type > CellFloat) goto h_Generic;
    d->type = pc->kinds[1];
    d->i = pc->values[1];
    NEXT();
}
h_MovRR : {
    ValueCell* const d = REG(0);
    const ValueCell* const s = REG(1);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovRL : {
    ValueCell* const d = REG(0);
    LOCAL(1, s);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovLR : {
    LOCAL(0, d);
    const ValueCell* const s = REG(1);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovLN : {
    LOCAL(0, d);
    if (d->type > CellFloat) goto h_Generic;
    d->type = pc->kinds[1];
    d->i = pc->values[1];
    NEXT();
}
h_MovRG : {
    ValueCell* const d = REG(0);
    GLOBAL(1, s);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovGR : {
    GLOBAL(0, d);
    const ValueCell* const s = REG(1);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovGN : {
    GLOBAL(0, d);
    if (d->type > CellFloat) goto h_Generic;
    d->type = pc->kinds[1];
    d->i = pc->values[1];
    NEXT();
}
h_MovRX : {
    ValueCell* const d = REG(0);
    const ValueCell* const x = REG(1);
    if (x->type != CellInteger || static_cast<uint32_t>(x->i) >= cellLimit) goto h_Generic;
    const ValueCell* const s = cells + x->i;
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovXR : {
    const ValueCell* const x = REG(0);
    if (x->type != CellInteger || static_cast<uint32_t>(x->i) >= cellLimit) goto h_Generic;
    ValueCell* const d = cells + x->i;
    const ValueCell* const s = REG(1);
    if (s->type > CellFloat || (vm.blocksSeen && d->type > CellFloat)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovLL : {
    LOCAL(0, d);
    LOCAL(1, s);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovLX : {
    LOCAL(0, d);
    const ValueCell* const x = REG(1);
    if (x->type != CellInteger || static_cast<uint32_t>(x->i) >= cellLimit) goto h_Generic;
    const ValueCell* const s = cells + x->i;
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    NEXT();
}
h_MovBpSp:
    bp = sp;
    NEXT();
h_MovSpBp:
    sp = static_cast<int32_t>(bp);
    if (static_cast<uint32_t>(sp) > cellLimit) FAIL_AT(pc->next, "");
    NEXT();

    // Arithmetic on integers (and sums, differences and products of numbers); everything else,
    // a zero divisor included, goes the generic way, which fails where it must.
#define INT_SOURCE_R                   \
    const ValueCell* const s = REG(1); \
    const uint32_t sType = s->type;    \
    const int32_t v = s->i
#define INT_SOURCE_N                     \
    const uint32_t sType = pc->kinds[1]; \
    const int32_t v = pc->values[1]
#define NUMBER_OP(label, DEST, SOURCE, OP)                                                        \
    label : {                                                                                     \
        DEST;                                                                                     \
        SOURCE;                                                                                   \
        if ((d->type | sType) == CellInteger) {                                                   \
            d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) OP static_cast<uint32_t>(v)); \
            NEXT();                                                                               \
        }                                                                                         \
        if (!bothNumbers(d->type, sType)) goto h_Generic;                                         \
        ValueCell source;                                                                         \
        source.type = sType;                                                                      \
        source.i = v;                                                                             \
        const float r = d->asFloat() OP source.asFloat();                                         \
        d->type = CellFloat;                                                                      \
        d->f = r;                                                                                 \
        NEXT();                                                                                   \
    }
#define DEST_R ValueCell* const d = REG(0)
#define DEST_L LOCAL(0, d)
    NUMBER_OP(h_AddRR, DEST_R, INT_SOURCE_R, +)
    NUMBER_OP(h_AddRN, DEST_R, INT_SOURCE_N, +)
    NUMBER_OP(h_AddLN, DEST_L, INT_SOURCE_N, +)
    NUMBER_OP(h_SubRR, DEST_R, INT_SOURCE_R, -)
    NUMBER_OP(h_SubRN, DEST_R, INT_SOURCE_N, -)
    NUMBER_OP(h_SubLN, DEST_L, INT_SOURCE_N, -)
    NUMBER_OP(h_MulRR, DEST_R, INT_SOURCE_R, *)
    NUMBER_OP(h_MulRN, DEST_R, INT_SOURCE_N, *)
#define INT_OP(label, SOURCE, GUARD, RESULT)                              \
    label : {                                                             \
        ValueCell* const d = REG(0);                                      \
        SOURCE;                                                           \
        if ((d->type | sType) != CellInteger || !(GUARD)) goto h_Generic; \
        d->i = RESULT;                                                    \
        NEXT();                                                           \
    }
    // A divisor whose pattern is 0 fails on the generic path; -0.0 divides.
#define DIV_OP(label, SOURCE)                                                                   \
    label : {                                                                                   \
        ValueCell* const d = REG(0);                                                            \
        SOURCE;                                                                                 \
        if (v == 0 || !bothNumbers(d->type, sType)) goto h_Generic;                             \
        if ((d->type | sType) == CellInteger) {                                                 \
            d->i = v == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(d->i)) : d->i / v; \
            NEXT();                                                                             \
        }                                                                                       \
        ValueCell source;                                                                       \
        source.type = sType;                                                                    \
        source.i = v;                                                                           \
        const float r = d->asFloat() / source.asFloat();                                        \
        d->type = CellFloat;                                                                    \
        d->f = r;                                                                               \
        NEXT();                                                                                 \
    }
    DIV_OP(h_DivRR, INT_SOURCE_R)
    DIV_OP(h_DivRN, INT_SOURCE_N)
    INT_OP(h_ModRR, INT_SOURCE_R, v != 0, v == -1 ? 0 : d->i % v)
    INT_OP(h_ModRN, INT_SOURCE_N, v != 0, v == -1 ? 0 : d->i % v)
    INT_OP(h_AndRR, INT_SOURCE_R, true, d->i & v)
    INT_OP(h_AndRN, INT_SOURCE_N, true, d->i & v)
    INT_OP(h_ShlRN, INT_SOURCE_N, true,
           static_cast<int32_t>(static_cast<uint32_t>(d->i) << (v & 31)))
    INT_OP(h_ShrRN, INT_SOURCE_N, true, d->i >> (v & 31))

    // The logical && and || of two numbers (by their bit patterns), and the negation.
#define LOGICAL_OP(label, RESULT)                           \
    label : {                                               \
        ValueCell* const d = REG(0);                        \
        const ValueCell* const s = REG(1);                  \
        if (!bothNumbers(d->type, s->type)) goto h_Generic; \
        const int32_t a = d->i;                             \
        const int32_t b = s->i;                             \
        d->type = CellInteger;                              \
        d->i = (RESULT) ? 1 : 0;                            \
        NEXT();                                             \
    }
    LOGICAL_OP(h_AndlRR, a != 0 && b != 0)
    LOGICAL_OP(h_OrlRR, a != 0 || b != 0)
h_NegR : {
    ValueCell* const d = REG(0);
    if (d->type == CellInteger) {
        d->i = static_cast<int32_t>(0u - static_cast<uint32_t>(d->i));
        NEXT();
    }
    if (d->type != CellFloat) goto h_Generic;
    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) ^ 0x80000000u);
    NEXT();
}

// == and != of two numbers: equal patterns of one type, or equal values as floats.
#define NUMBERS_EQUAL(name)                                                       \
    const ValueCell* const a_ = REG(1);                                           \
    const ValueCell* const b_ = REG(2);                                           \
    ValueCell* const d_ = REG(0);                                                 \
    if (!bothNumbers(a_->type, b_->type) || d_->type > CellFloat) goto h_Generic; \
    const bool name = a_->type == b_->type ? a_->i == b_->i : a_->asFloat() == b_->asFloat()
h_LgeRRR : {
    NUMBERS_EQUAL(equal);
    d_->type = CellInteger;
    d_->i = equal ? 1 : 0;
    NEXT();
}
h_LgneRRR : {
    NUMBERS_EQUAL(equal);
    d_->type = CellInteger;
    d_->i = equal ? 0 : 1;
    NEXT();
}

h_AddSpN:
    sp = static_cast<int32_t>(static_cast<uint32_t>(sp) + static_cast<uint32_t>(pc->values[1]));
    if (static_cast<uint32_t>(sp) > cellLimit) FAIL_AT(pc->next, "");
    NEXT();
h_SubSpN:
    sp = static_cast<int32_t>(static_cast<uint32_t>(sp) - static_cast<uint32_t>(pc->values[1]));
    if (sp < 0) FAIL_AT(pc->ip, "");
    if (static_cast<uint32_t>(sp) > cellLimit) FAIL_AT(pc->next, "");
    NEXT();

    // Sign tests of a register: a number becomes the integer 0 or 1.
#define SIGN_TEST(label, TEST)                   \
    label : {                                    \
        ValueCell* const d = REG(0);             \
        if (d->type > CellFloat) goto h_Generic; \
        const int32_t v = d->i;                  \
        d->type = CellInteger;                   \
        d->i = (TEST) ? 1 : 0;                   \
        NEXT();                                  \
    }
    SIGN_TEST(h_Lgz, v == 0)
    SIGN_TEST(h_Lggz, v > 0)
    SIGN_TEST(h_Lggez, v >= 0)
    SIGN_TEST(h_Lglz, v < 0)
    SIGN_TEST(h_Lglez, v <= 0)

    // Jumps to resolved targets; a jump not taken starts the block after it.
h_Jmp:
    JUMP_ENTRY(pc->to);
h_JeRN : {
    const ValueCell* const a = REG(0);
    if (a->type == CellInteger && a->i == pc->values[1]) JUMP_ENTRY(pc->to);
    ++pc;
    BLOCK();
}
h_JneRN : {
    const ValueCell* const a = REG(0);
    if (a->type == CellInteger && a->i != pc->values[1]) JUMP_ENTRY(pc->to);
    ++pc;
    BLOCK();
}
#define COMPARE_JUMP(label, SECOND, OP)                   \
    label : {                                             \
        const ValueCell* const a = REG(0);                \
        SECOND;                                           \
        if (!bothNumbers(a->type, bType)) goto h_Generic; \
        if (a->asFloat() OP y) JUMP_ENTRY(pc->to);    \
        ++pc;                                             \
        BLOCK();                                          \
    }
#define SECOND_R                       \
    const ValueCell* const b = REG(1); \
    const uint32_t bType = b->type;    \
    const float y = bType <= CellFloat ? b->asFloat() : 0.0f
#define SECOND_N                         \
    const uint32_t bType = pc->kinds[1]; \
    const float y = immediateFloat(pc->kinds[1], pc->values[1])
    COMPARE_JUMP(h_JlRR, SECOND_R, <)
    COMPARE_JUMP(h_JleRR, SECOND_R, <=)
    COMPARE_JUMP(h_JgRR, SECOND_R, >)
    COMPARE_JUMP(h_JgeRR, SECOND_R, >=)
    COMPARE_JUMP(h_JlRN, SECOND_N, <)
    COMPARE_JUMP(h_JleRN, SECOND_N, <=)
    COMPARE_JUMP(h_JgRN, SECOND_N, >)
    COMPARE_JUMP(h_JgeRN, SECOND_N, >=)

    // Calls, returns and the stack.

    // A host call (CALL $HOST): the function runs with the caller's pointers saved and its cost
    // is charged. When it leaves its caller running, at the next entry, with nothing changed
    // that the entry checks look at, the loop goes on at GOES_ON (pc still at the CALL);
    // anything else takes the way in again. NOT_SIDE tells that pc is not an entry decoded on
    // the spot (always true for a fused entry).
#define HOST_CALL_SHORT(SHORT_GOES_ON, GOES_ON, NOT_SIDE)                                              \
    do {                                                                            \
        const int32_t index_ = pc->values[0];                                       \
        /* The short way (HostAnswer): nothing but R1 changes, so nothing is saved  \
           or read back, and the run goes on as after any call that left it going; \
           with a block in R1 to give back, the host's own way does it. A short way \
           is only kept beside the entry's function (registerAnswerHost), and only  \
           holds while the entry still calls that function. */                      \
        if ((NOT_SIDE) && static_cast<uint32_t>(index_) < vmAnswerHosts &&          \
            vm.hostAnswers[index_].answer &&                                        \
            vm.hosts[index_].function == vm.hostAnswers[index_].function &&         \
            regs[1].type <= CellFloat && breakpointsOn == vm.breakpoints.enabled) { \
            int32_t answer_ = 0;                                                    \
            if (!vm.hostAnswers[index_].answer(cells + sp,                          \
                                               static_cast<int64_t>(cellLimit) - sp, \
                                               vm.hosts[index_].user, answer_)) {   \
                FAIL_AT(pc->ip, "CALL function crash");                             \
            }                                                                       \
            regs[1].type = CellInteger;                                             \
            regs[1].i = answer_;                                                    \
            goto SHORT_GOES_ON;                                                     \
        }                                                                           \
        if (static_cast<uint32_t>(index_) >= static_cast<uint32_t>(vm.hostCount) || \
            !vm.hosts[index_].function) {                                           \
            FAIL_AT(pc->ip, "CALL host call not found");                            \
        }                                                                           \
        const HostCall& host_ = vm.hosts[index_];                                   \
        /* A host may put a string or memory value into any cell. */                \
        vm.blocksSeen = true;                                                       \
        SAVE(pc->ip);                                                               \
        const int32_t cost_ = host_.function(vm, host_.user);                       \
        /* The host may have moved the caller's pointers; they are read back. */    \
        sp = th.sp;                                                                 \
        bp = th.bp;                                                                 \
        if (cost_ == 0) FAIL_AT(th.ip, "CALL function crash");                      \
        th.ip = static_cast<int32_t>(static_cast<uint32_t>(th.ip) +                 \
                                     static_cast<uint32_t>(pc->next - pc->ip));     \
        if (!unlimited) {                                                           \
            if (left < cost_) {                                                     \
                left = 0;                                                           \
            } else if (cost_ > 1) {                                                 \
                left -= cost_;                                                      \
            }                                                                       \
        }                                                                           \
        /* One test of everything (no early outs): most calls pass it. */           \
        const bool goesOn_ = ((th.paused | static_cast<int32_t>(th.sleep)) == 0) &  \
                             (th.active != 0) & !vm.halted & (th.ip == pc->next) &  \
                             (static_cast<uint32_t>(sp) <= cellLimit) &             \
                             (breakpointsOn == vm.breakpoints.enabled);             \
        if (goesOn_ && (NOT_SIDE)) goto GOES_ON;                                    \
        goto enter;                                                                 \
    } while (0)
// The short way going on where the rest does.
#define HOST_CALL(GOES_ON, NOT_SIDE) HOST_CALL_SHORT(GOES_ON, GOES_ON, NOT_SIDE)
h_Call:
    if (sp <= 0) FAIL_AT(pc->ip, "CALL error");
    --sp;
    cells[sp].setInt(pc->next);
    JUMP_ENTRY(pc->to);
h_CallHost:
    HOST_CALL(callHostGoesOn, pc != side);
callHostGoesOn:
    ++pc;
    BLOCK();
h_Ret : {
    // An empty stack, or the -1 marker under the first return address, ends the thread.
    if (static_cast<uint32_t>(sp) >= cellLimit) goto ended;
    if (cells[sp].type != CellInteger) FAIL_AT(pc->ip, "RET error");
    const int32_t target = cells[sp].i;
    ++sp;
    if (static_cast<uint32_t>(sp) >= cellLimit || target == -1) goto ended;
    JUMP_TO(target);
}
h_PushR : {
    if (sp < 1) FAIL_AT(pc->ip, "push error");
    const ValueCell* const s = REG(0);
    ValueCell* const d = cells + (sp - 1);
    if (!bothNumbers(d->type, s->type)) goto h_Generic;
    d->type = s->type;
    d->i = s->i;
    --sp;
    NEXT();
}
h_PushN : {
    if (sp < 1) FAIL_AT(pc->ip, "push error");
    ValueCell* const d = cells + (sp - 1);
    if (d->type > CellFloat) goto h_Generic;
    d->type = pc->kinds[0];
    d->i = pc->values[0];
    --sp;
    NEXT();
}
h_PushBp : {
    if (sp < 1) FAIL_AT(pc->ip, "push error");
    cells[sp - 1].setInt(static_cast<int32_t>(bp));
    --sp;
    NEXT();
}
h_PopR : {
    if (static_cast<uint32_t>(sp) >= cellLimit) FAIL_AT(pc->ip, "POP error");
    ValueCell* const top = cells + sp;
    ValueCell* const d = REG(0);
    if (!bothNumbers(d->type, top->type)) goto h_Generic;
    d->type = top->type;
    d->i = top->i;
    top->type = CellInteger;
    top->i = 0;
    ++sp;
    NEXT();
}
h_PopBp : {
    if (static_cast<uint32_t>(sp) >= cellLimit || cells[sp].type != CellInteger) {
        FAIL_AT(pc->ip, "POP error");
    }
    bp = cells[sp].i;
    ++sp;
    NEXT();
}
h_PopnN : {
    const int32_t count = pc->values[0];
    if (count < 0 || int64_t{sp} + count > static_cast<int64_t>(cellLimit)) {
        FAIL_AT(pc->ip, "POPN error");
    }
    for (int32_t k = 0; k < count; ++k) cells[sp + k].release();
    sp += count;
    NEXT();
}
h_Wait : {
    ValueCell scratch;
    const ValueCell* const s =
        readOperand(vm, cells, static_cast<int32_t>(cellLimit), regs, pc->ip, sp,
                    static_cast<int32_t>(bp), pc->kinds[0], pc->values[0], scratch);
    if (!s->isInteger() || static_cast<uint32_t>(s->i) >= vmSignalCount) {
        FAIL_AT(pc->ip, "WAIT index error");
    }
    if (vm.signals[s->i] != 0) {
        SAVE(pc->ip);
        return RunSleeping;
    }
    // A wait that passes does not use up the budget's last unit.
    if (left == 0) left = 1;
    ++pc;
    BLOCK();
}
h_Bpx:
    if (!vm.breakpoints.enabled) {
        ++pc;
        BLOCK();
    }
    vm.halted = true;
    SAVE(pc->next);
    goto enter;

    // Fused runs of the compiler's idioms. Each checks what its fast path needs before it
    // changes anything (or runs its first instruction fully first); when a check fails, the
    // instruction at hand runs on its own and the rest follow one by one.
#define FUSED_COMPARE(label, TEST)                                                           \
    label : {                                                                                \
        ValueCell* const d = REG(0);                                                         \
        const ValueCell* const s = REG(1);                                                   \
        if ((d->type | s->type) != CellInteger) goto* labels[pc->single];                    \
        const int32_t v =                                                                    \
            static_cast<int32_t>(static_cast<uint32_t>(d->i) - static_cast<uint32_t>(s->i)); \
        const bool holds = (TEST);                                                           \
        d->i = holds ? 1 : 0;                                                                \
        pc += 2;                                                                             \
        if (!holds) JUMP_ENTRY(pc->to);                                                  \
        ++pc;                                                                                \
        BLOCK();                                                                             \
    }
    FUSED_COMPARE(h_FuseCompareLgz, v == 0)
    FUSED_COMPARE(h_FuseCompareLggz, v > 0)
    FUSED_COMPARE(h_FuseCompareLggez, v >= 0)
    FUSED_COMPARE(h_FuseCompareLglz, v < 0)
    FUSED_COMPARE(h_FuseCompareLglez, v <= 0)

    // LGE or LGNE, then JE on its register and 0: the jump is taken when the test fails.
#define FUSED_EQUAL_JUMP(label, HOLDS, TAKEN)                                                          \
    label : {                                                                                      \
        const ValueCell* const a_ = REG(1);                                                        \
        const ValueCell* const b_ = REG(2);                                                        \
        ValueCell* const d_ = REG(0);                                                              \
        if (!bothNumbers(a_->type, b_->type) || d_->type > CellFloat) {                            \
            goto* labels[pc->single];                                                              \
        }                                                                                          \
        const bool equal = a_->type == b_->type ? a_->i == b_->i : a_->asFloat() == b_->asFloat(); \
        const bool holds = (HOLDS);                                                                \
        d_->type = CellInteger;                                                                    \
        d_->i = holds ? 1 : 0;                                                                     \
        ++pc;                                                                                      \
        if (!holds) TAKEN(pc->to);                                                                 \
        ++pc;                                                                                      \
        BLOCK();                                                                                   \
    }
    FUSED_EQUAL_JUMP(h_FuseEqualJump, equal, JUMP_ENTRY)
    FUSED_EQUAL_JUMP(h_FuseUnequalJump, !equal, JUMP_ENTRY)
    // MOV Rm, number first (its fast path, or alone when the register holds a block); the
    // test reads the registers after the load, as the LGE or LGNE reads them.
#define FUSED_NUMBER_EQUAL_JUMP(label, THEN)         \
    label : {                                        \
        ValueCell* const d = REG(0);                 \
        if (d->type > CellFloat) goto* labels[pc->single]; \
        d->type = pc->kinds[1];                      \
        d->i = pc->values[1];                        \
        ++pc;                                        \
        goto THEN;                                   \
    }
    FUSED_NUMBER_EQUAL_JUMP(h_FuseNumberEqualJump, h_FuseEqualJump)
    FUSED_NUMBER_EQUAL_JUMP(h_FuseNumberUnequalJump, h_FuseUnequalJump)

    // The first register load of a fused run: a number or a local cell, read before anything
    // changes; a local that is missing sends the run to single steps.
#define FIRST_LOAD_N                         \
    const uint32_t firstType = pc->kinds[1]; \
    const int32_t firstValue = pc->values[1]
#define FIRST_LOAD_L                                                              \
    const int64_t firstIndex = int64_t{bp} - pc->values[1];                       \
    if (static_cast<uint64_t>(firstIndex) >= cellCount) goto* labels[pc->single]; \
    const uint32_t firstType = cells[firstIndex].type;                            \
    const int32_t firstValue = cells[firstIndex].i
    // Both loads of a fused run: the first into Rj (values[0]), a local into Rk; the run goes
    // on only when both loaded values are integers and both registers hold numbers.
#define BOTH_LOADS(FIRST)                                                                \
    FIRST;                                                                               \
    ValueCell* const rj = REG(0);                                                        \
    ValueCell* const rk = regs + pc[1].values[0];                                        \
    const int64_t secondIndex = int64_t{bp} - pc[1].values[1];                           \
    if (static_cast<uint64_t>(secondIndex) >= cellCount) goto* labels[pc->single];       \
    const ValueCell* const second = cells + secondIndex;                                 \
    if ((firstType | second->type) != CellInteger || !bothNumbers(rj->type, rk->type)) { \
        goto* labels[pc->single];                                                        \
    }                                                                                    \
    const int32_t a = second->i;                                                         \
    const int32_t b = firstValue;                                                        \
    rj->type = CellInteger;                                                              \
    rj->i = b
#define FUSED_LOAD_COMPARE(label, FIRST, TEST)                                         \
    label : {                                                                          \
        BOTH_LOADS(FIRST);                                                             \
        const int32_t v =                                                              \
            static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); \
        const bool holds = (TEST);                                                     \
        TEST_RESULT_JUMP(rk, holds, 4);                                                \
    }
    FUSED_LOAD_COMPARE(h_FuseLoadCompareNLgz, FIRST_LOAD_N, v == 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareNLggz, FIRST_LOAD_N, v > 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareNLggez, FIRST_LOAD_N, v >= 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareNLglz, FIRST_LOAD_N, v < 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareNLglez, FIRST_LOAD_N, v <= 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareLLgz, FIRST_LOAD_L, v == 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareLLggz, FIRST_LOAD_L, v > 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareLLggez, FIRST_LOAD_L, v >= 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareLLglz, FIRST_LOAD_L, v < 0)
    FUSED_LOAD_COMPARE(h_FuseLoadCompareLLglez, FIRST_LOAD_L, v <= 0)
#define FUSED_LOAD_OP(label, FIRST, RESULT) \
    label : {                               \
        BOTH_LOADS(FIRST);                  \
        rk->type = CellInteger;             \
        rk->i = RESULT;                     \
        pc += 3;                            \
        goto* pc->address;          \
    }
    // A remainder by zero is left to the single steps, which fail where the MOD is.
#define FUSED_LOAD_MOD(label, FIRST)  \
    label : {                         \
        BOTH_LOADS(FIRST);            \
        if (b == 0) {                 \
            ++pc;                     \
            goto* labels[pc->single]; \
        }                             \
        rk->type = CellInteger;       \
        rk->i = remainderOf(a, b); \
        pc += 3;                      \
        goto* pc->address;    \
    }
#define WRAP(OP) static_cast<int32_t>(static_cast<uint32_t>(a) OP static_cast<uint32_t>(b))
    FUSED_LOAD_OP(h_FuseLoadOpNAdd, FIRST_LOAD_N, WRAP(+))
    FUSED_LOAD_OP(h_FuseLoadOpNSub, FIRST_LOAD_N, WRAP(-))
    FUSED_LOAD_OP(h_FuseLoadOpNMul, FIRST_LOAD_N, WRAP(*))
    FUSED_LOAD_MOD(h_FuseLoadOpNMod, FIRST_LOAD_N)
    FUSED_LOAD_OP(h_FuseLoadOpLAdd, FIRST_LOAD_L, WRAP(+))
    FUSED_LOAD_OP(h_FuseLoadOpLSub, FIRST_LOAD_L, WRAP(-))
    FUSED_LOAD_OP(h_FuseLoadOpLMul, FIRST_LOAD_L, WRAP(*))
    FUSED_LOAD_MOD(h_FuseLoadOpLMod, FIRST_LOAD_L)
    // A register as the first load: read before anything changes, as the MOV reads it.
#define FIRST_LOAD_R                              \
    const ValueCell* const firstSource = REG(1);  \
    const uint32_t firstType = firstSource->type; \
    const int32_t firstValue = firstSource->i
    FUSED_LOAD_OP(h_FuseLoadOpRAdd, FIRST_LOAD_R, WRAP(+))
    FUSED_LOAD_OP(h_FuseLoadOpRSub, FIRST_LOAD_R, WRAP(-))
    FUSED_LOAD_OP(h_FuseLoadOpRMul, FIRST_LOAD_R, WRAP(*))
    FUSED_LOAD_MOD(h_FuseLoadOpRMod, FIRST_LOAD_R)

    // The same runs with the result stored to a local and read back: MOV LOCAL[p], Rk;
    // MOV Rk, LOCAL[p]. The local is checked before anything changes; a remainder by zero is
    // left to the single steps after the first load.
#define FUSED_LOAD_OP_STORE(label, FIRST, GUARD, RESULT)                                   \
    label : {                                                                             \
        const int64_t storeIndex = int64_t{bp} - pc[3].values[0];                         \
        if (static_cast<uint64_t>(storeIndex) >= cellCount ||                            \
            cells[storeIndex].type > CellFloat) {                                         \
            goto* labels[pc->single];                                                     \
        }                                                                                 \
        BOTH_LOADS(FIRST);                                                                \
        if (!(GUARD)) {                                                                   \
            ++pc;                                                                         \
            goto* labels[pc->single];                                                     \
        }                                                                                 \
        const int32_t result = RESULT;                                                    \
        ValueCell* const stored = cells + storeIndex;                                     \
        stored->type = CellInteger;                                                       \
        stored->i = result;                                                               \
        rk->type = CellInteger;                                                           \
        rk->i = result;                                                                   \
        pc += 5;                                                                          \
        goto* pc->address;                                                        \
    }
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreNAdd, FIRST_LOAD_N, true, WRAP(+))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreNSub, FIRST_LOAD_N, true, WRAP(-))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreNMul, FIRST_LOAD_N, true, WRAP(*))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreNMod, FIRST_LOAD_N, b != 0, remainderOf(a, b))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreLAdd, FIRST_LOAD_L, true, WRAP(+))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreLSub, FIRST_LOAD_L, true, WRAP(-))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreLMul, FIRST_LOAD_L, true, WRAP(*))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreLMod, FIRST_LOAD_L, b != 0, remainderOf(a, b))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreRAdd, FIRST_LOAD_R, true, WRAP(+))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreRSub, FIRST_LOAD_R, true, WRAP(-))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreRMul, FIRST_LOAD_R, true, WRAP(*))
    FUSED_LOAD_OP_STORE(h_FuseLoadOpStoreRMod, FIRST_LOAD_R, b != 0, remainderOf(a, b))

    // The same runs with the result pushed: PUSH Rk. The cell below SP is checked before
    // anything changes; the loads read their locals before the push writes that cell.
#define FUSED_LOAD_OP_PUSH(label, FIRST, GUARD, RESULT)                                    \
    label : {                                                                             \
        if (sp < 1 || cells[sp - 1].type > CellFloat) goto* labels[pc->single];           \
        BOTH_LOADS(FIRST);                                                                \
        if (!(GUARD)) {                                                                   \
            ++pc;                                                                         \
            goto* labels[pc->single];                                                     \
        }                                                                                 \
        const int32_t result = RESULT;                                                    \
        rk->type = CellInteger;                                                           \
        rk->i = result;                                                                   \
        ValueCell* const pushed = cells + (sp - 1);                                       \
        pushed->type = CellInteger;                                                       \
        pushed->i = result;                                                               \
        --sp;                                                                             \
        pc += 4;                                                                          \
        goto* pc->address;                                                                \
    }
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushNAdd, FIRST_LOAD_N, true, WRAP(+))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushNSub, FIRST_LOAD_N, true, WRAP(-))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushNMul, FIRST_LOAD_N, true, WRAP(*))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushNMod, FIRST_LOAD_N, b != 0, remainderOf(a, b))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushLAdd, FIRST_LOAD_L, true, WRAP(+))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushLSub, FIRST_LOAD_L, true, WRAP(-))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushLMul, FIRST_LOAD_L, true, WRAP(*))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushLMod, FIRST_LOAD_L, b != 0, remainderOf(a, b))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushRAdd, FIRST_LOAD_R, true, WRAP(+))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushRSub, FIRST_LOAD_R, true, WRAP(-))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushRMul, FIRST_LOAD_R, true, WRAP(*))
    FUSED_LOAD_OP_PUSH(h_FuseLoadOpPushRMod, FIRST_LOAD_R, b != 0, remainderOf(a, b))

    // A for loop's step and reload, then straight into its condition's handler.
#define FUSED_STEP_COMPARE(label, THEN)                                                 \
    label : {                                                                           \
        const int64_t stepIndex = int64_t{bp} - pc->values[0];                          \
        if (static_cast<uint64_t>(stepIndex) >= cellCount) goto* labels[pc->single];    \
        ValueCell* const stepped = cells + stepIndex;                                   \
        ValueCell* const r = regs + pc[1].values[0];                                    \
        if ((stepped->type | pc->kinds[1]) != CellInteger || r->type > CellFloat) {     \
            goto* labels[pc->single];                                                   \
        }                                                                               \
        stepped->i = static_cast<int32_t>(static_cast<uint32_t>(stepped->i) +           \
                                          static_cast<uint32_t>(pc->values[1]));        \
        r->type = CellInteger;                                                          \
        r->i = stepped->i;                                                              \
        pc += 2;                                                                        \
        goto THEN;                                                                      \
    }
    FUSED_STEP_COMPARE(h_FuseStepCompareLgz, h_FuseLoadCompareNLgz)
    FUSED_STEP_COMPARE(h_FuseStepCompareLggz, h_FuseLoadCompareNLggz)
    FUSED_STEP_COMPARE(h_FuseStepCompareLggez, h_FuseLoadCompareNLggez)
    FUSED_STEP_COMPARE(h_FuseStepCompareLglz, h_FuseLoadCompareNLglz)
    FUSED_STEP_COMPARE(h_FuseStepCompareLglez, h_FuseLoadCompareNLglez)

    // The step and the condition on the same local in one go: ADD LOCAL[n], k; MOV Rr,
    // LOCAL[n]; MOV Rj, number; MOV Rk, LOCAL[n]; SUB Rk, Rj; LGxx Rk; JE Rk, 0, target.
    // The registers are written in the order of the single steps (Rr may be Rj or Rk).
#define FUSED_STEP_COMPARE_SAME(label, TEST)                                                 \
    label : {                                                                                \
        const int64_t stepIndex = int64_t{bp} - pc->values[0];                               \
        if (static_cast<uint64_t>(stepIndex) >= cellCount) goto* labels[pc->single];         \
        ValueCell* const stepped = cells + stepIndex;                                        \
        ValueCell* const r = regs + pc[1].values[0];                                         \
        ValueCell* const rj = regs + pc[2].values[0];                                        \
        ValueCell* const rk = regs + pc[3].values[0];                                        \
        if ((stepped->type | pc->kinds[1] | pc[2].kinds[1]) != CellInteger ||                \
            (r->type | rj->type | rk->type) > CellFloat) {                                   \
            goto* labels[pc->single];                                                        \
        }                                                                                    \
        const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(stepped->i) +           \
                                               static_cast<uint32_t>(pc->values[1]));        \
        const int32_t b = pc[2].values[1];                                                   \
        stepped->i = a;                                                                      \
        r->type = CellInteger;                                                               \
        r->i = a;                                                                            \
        rj->type = CellInteger;                                                              \
        rj->i = b;                                                                           \
        const int32_t v =                                                                    \
            static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));      \
        const bool holds = (TEST);                                                           \
        TEST_RESULT_JUMP(rk, holds, 6);                                                      \
    }
    FUSED_STEP_COMPARE_SAME(h_FuseStepCompareSameLgz, v == 0)
    FUSED_STEP_COMPARE_SAME(h_FuseStepCompareSameLggz, v > 0)
    FUSED_STEP_COMPARE_SAME(h_FuseStepCompareSameLggez, v >= 0)
    FUSED_STEP_COMPARE_SAME(h_FuseStepCompareSameLglz, v < 0)
    FUSED_STEP_COMPARE_SAME(h_FuseStepCompareSameLglez, v <= 0)

    // x = x + y and the condition on x (see FuseStrideCompare...): y is read first, the local
    // once; Rj ends up holding the bound, Rk the outcome.
#define FUSED_STRIDE_COMPARE(label, FIRST, TEST)                                            \
    label : {                                                                               \
        FIRST;                                                                              \
        const int64_t strideIndex = int64_t{bp} - pc[1].values[1];                          \
        if (static_cast<uint64_t>(strideIndex) >= cellCount) goto* labels[pc->single];      \
        ValueCell* const strided = cells + strideIndex;                                     \
        ValueCell* const rj = REG(0);                                                       \
        ValueCell* const rk = regs + pc[1].values[0];                                       \
        if ((firstType | strided->type | pc[5].kinds[1]) != CellInteger ||                  \
            !bothNumbers(rj->type, rk->type)) {                                             \
            goto* labels[pc->single];                                                       \
        }                                                                                   \
        const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(strided->i) +        \
                                                 static_cast<uint32_t>(firstValue));        \
        const int32_t bound = pc[5].values[1];                                              \
        strided->i = sum;                                                                   \
        const int32_t v =                                                                   \
            static_cast<int32_t>(static_cast<uint32_t>(sum) - static_cast<uint32_t>(bound)); \
        const bool holds = (TEST);                                                          \
        rj->type = CellInteger;                                                             \
        rj->i = bound;                                                                      \
        TEST_RESULT_JUMP(rk, holds, 9);                                                     \
    }
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareNLgz, FIRST_LOAD_N, v == 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareNLggz, FIRST_LOAD_N, v > 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareNLggez, FIRST_LOAD_N, v >= 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareNLglz, FIRST_LOAD_N, v < 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareNLglez, FIRST_LOAD_N, v <= 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareLLgz, FIRST_LOAD_L, v == 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareLLggz, FIRST_LOAD_L, v > 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareLLggez, FIRST_LOAD_L, v >= 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareLLglz, FIRST_LOAD_L, v < 0)
    FUSED_STRIDE_COMPARE(h_FuseStrideCompareLLglez, FIRST_LOAD_L, v <= 0)

    // MOV Rj, number; OP Rk, Rj with integers: Rj takes the number, Rk the result.
#define FUSED_NUMBER_OP(label, GUARD, RESULT)                                               \
    label : {                                                                               \
        ValueCell* const rj = REG(0);                                                       \
        ValueCell* const rk = regs + pc[1].values[0];                                       \
        const int32_t a = rk->i;                                                            \
        const int32_t b = pc->values[1];                                                    \
        if ((rk->type | pc->kinds[1]) != CellInteger || rj->type > CellFloat || !(GUARD)) { \
            goto* labels[pc->single];                                                       \
        }                                                                                   \
        rj->type = CellInteger;                                                             \
        rj->i = b;                                                                          \
        rk->i = RESULT;                                                                     \
        pc += 2;                                                                            \
        goto* pc->address;                                                          \
    }
    FUSED_NUMBER_OP(h_FuseNumberOpAdd, true, WRAP(+))
    FUSED_NUMBER_OP(h_FuseNumberOpSub, true, WRAP(-))
    FUSED_NUMBER_OP(h_FuseNumberOpMul, true, WRAP(*))
    FUSED_NUMBER_OP(h_FuseNumberOpMod, b != 0, remainderOf(a, b))
    FUSED_NUMBER_OP(h_FuseNumberOpDiv, b != 0, quotientOf(a, b))

    // MOV Rj, Rk; POP Rk; OP Rk, Rj with integers: Rj keeps Rk's value, Rk gets the popped
    // value combined with it, and the popped cell becomes integer 0.
#define FUSED_POP_OP(label, GUARD, RESULT)                                               \
    label : {                                                                            \
        ValueCell* const rj = REG(0);                                                    \
        ValueCell* const rk = REG(1);                                                    \
        if (static_cast<uint32_t>(sp) >= cellLimit) goto* labels[pc->single];            \
        ValueCell* const top = cells + sp;                                               \
        const int32_t a = top->i;                                                        \
        const int32_t b = rk->i;                                                         \
        if ((top->type | rk->type) != CellInteger || rj->type > CellFloat || !(GUARD)) { \
            goto* labels[pc->single];                                                    \
        }                                                                                \
        rj->type = CellInteger;                                                          \
        rj->i = b;                                                                       \
        rk->i = RESULT;                                                                  \
        top->i = 0;                                                                      \
        ++sp;                                                                            \
        pc += 3;                                                                         \
        goto* pc->address;                                                       \
    }
    FUSED_POP_OP(h_FusePopOpAdd, true, WRAP(+))
    FUSED_POP_OP(h_FusePopOpSub, true, WRAP(-))
    FUSED_POP_OP(h_FusePopOpMul, true, WRAP(*))
    FUSED_POP_OP(h_FusePopOpMod, b != 0, b == -1 ? 0 : a % b)

    // The same, then MOV Rj, number; OP2 Rk, Rj: Rj ends up holding the number, Rk both
    // results combined.
#define POP_NUMBER_Add(x, y) \
    static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y))
#define POP_NUMBER_Sub(x, y) \
    static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y))
#define POP_NUMBER_Mul(x, y) \
    static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y))
#define POP_NUMBER_Mod(x, y) remainderOf(x, y)
#define POP_NUMBER_GUARD_Add(y) true
#define POP_NUMBER_GUARD_Sub(y) true
#define POP_NUMBER_GUARD_Mul(y) true
#define POP_NUMBER_GUARD_Mod(y) ((y) != 0)
#define FUSED_POP_NUMBER(FIRST, THEN)                                                         \
    h_FusePopNumber##FIRST##THEN : {                                                          \
        ValueCell* const rj = REG(0);                                                         \
        ValueCell* const rk = REG(1);                                                         \
        if (static_cast<uint32_t>(sp) >= cellLimit) goto* labels[pc->single];                 \
        ValueCell* const top = cells + sp;                                                    \
        const int32_t a = top->i;                                                             \
        const int32_t b = rk->i;                                                              \
        const int32_t c = pc[3].values[1];                                                    \
        if ((top->type | rk->type | pc[3].kinds[1]) != CellInteger || rj->type > CellFloat || \
            !POP_NUMBER_GUARD_##FIRST(b) || !POP_NUMBER_GUARD_##THEN(c)) {                    \
            goto* labels[pc->single];                                                         \
        }                                                                                     \
        const int32_t first = POP_NUMBER_##FIRST(a, b);                                       \
        rj->type = CellInteger;                                                               \
        rj->i = c;                                                                            \
        rk->i = POP_NUMBER_##THEN(first, c);                                                  \
        top->i = 0;                                                                           \
        ++sp;                                                                                 \
        pc += 5;                                                                              \
        goto* pc->address;                                                                    \
    }
#define FUSED_POP_NUMBER_FAMILY(FIRST) \
    FUSED_POP_NUMBER(FIRST, Add)       \
    FUSED_POP_NUMBER(FIRST, Sub)       \
    FUSED_POP_NUMBER(FIRST, Mul)       \
    FUSED_POP_NUMBER(FIRST, Mod)
    FUSED_POP_NUMBER_FAMILY(Add)
    FUSED_POP_NUMBER_FAMILY(Sub)
    FUSED_POP_NUMBER_FAMILY(Mul)
    FUSED_POP_NUMBER_FAMILY(Mod)
#undef WRAP

    // PUSH Rj; MOV Rj, x; POP Rk: Rk takes Rj's old value, Rj the new one, and the cell the
    // value passed through is left integer 0 below the stack pointer.
#define FUSED_PUSH_LOAD_POP(label, LOAD_CHECK, LOAD_TYPE, LOAD_VALUE)     \
    label : {                                                             \
        ValueCell* const rj = REG(0);                                     \
        ValueCell* const rk = regs + pc[2].values[0];                     \
        if (sp < 1) goto* labels[pc->single];                             \
        ValueCell* const slot = cells + (sp - 1);                         \
        if (!bothNumbers(slot->type, rj->type) || rk->type > CellFloat) { \
            goto* labels[pc->single];                                     \
        }                                                                 \
        LOAD_CHECK;                                                       \
        const uint32_t oldType = rj->type;                                \
        const int32_t oldValue = rj->i;                                   \
        slot->type = oldType;                                             \
        slot->i = oldValue;                                               \
        rj->type = LOAD_TYPE;                                             \
        rj->i = LOAD_VALUE;                                               \
        rk->type = oldType;                                               \
        rk->i = oldValue;                                                 \
        slot->type = CellInteger;                                         \
        slot->i = 0;                                                      \
        pc += 3;                                                          \
        goto* pc->address;                                        \
    }
    FUSED_PUSH_LOAD_POP(h_FusePushLoadPopN, (void)0, pc[1].kinds[1], pc[1].values[1])
    // The local may be the cell just pushed; it is read after the push, as the MOV reads it.
#define LOCAL_AFTER_PUSH                                              \
    const int64_t loadIndex = int64_t{bp} - pc[1].values[1];          \
    if (static_cast<uint64_t>(loadIndex) >= cellCount ||              \
        (cells[loadIndex].type > CellFloat && loadIndex != sp - 1)) { \
        goto* labels[pc->single];                                     \
    }                                                                 \
    const ValueCell* const load = cells + loadIndex
    FUSED_PUSH_LOAD_POP(h_FusePushLoadPopL, LOCAL_AFTER_PUSH, load->type, load->i)

    // The indexed store a[i] = v as the compiler writes it (see FuseIndexedStore...): both
    // registers end up holding v, the cell the index passed through is left integer 0, and
    // the indexed cell, written last, takes v (also when it is that same cell).
#define INDEX_FROM_L                                                             \
    const int64_t indexCell = int64_t{bp} - pc->values[1];                       \
    if (static_cast<uint64_t>(indexCell) >= cellCount) goto* labels[pc->single]; \
    const uint32_t indexType = cells[indexCell].type;                            \
    const int32_t index = cells[indexCell].i
#define INDEX_FROM_N                         \
    const uint32_t indexType = pc->kinds[1]; \
    const int32_t index = pc->values[1]
    // The value is read after the push, so a local that is the pushed cell reads the index.
#define VALUE_FROM_N                           \
    const uint32_t valueType = pc[2].kinds[1]; \
    const int32_t value = pc[2].values[1]
#define VALUE_FROM_L                                                             \
    const int64_t valueCell = int64_t{bp} - pc[2].values[1];                     \
    if (static_cast<uint64_t>(valueCell) >= cellCount) goto* labels[pc->single]; \
    const bool valueIsSlot = valueCell == int64_t{sp} - 1;                       \
    const uint32_t valueType = valueIsSlot ? indexType : cells[valueCell].type;  \
    const int32_t value = valueIsSlot ? index : cells[valueCell].i
#define FUSED_INDEXED_STORE(label, INDEX, VALUE, THEN)                                     \
    label : {                                                                              \
        ValueCell* const rj = REG(0);                                                      \
        ValueCell* const rk = regs + pc[3].values[0];                                      \
        if (sp < 1 || !bothNumbers(rj->type, rk->type)) goto* labels[pc->single];          \
        ValueCell* const slot = cells + (sp - 1);                                          \
        INDEX;                                                                             \
        VALUE;                                                                             \
        if (indexType != CellInteger || slot->type > CellFloat || valueType > CellFloat || \
            static_cast<uint32_t>(index) >= cellLimit) {                                   \
            goto* labels[pc->single];                                                      \
        }                                                                                  \
        ValueCell* const target = cells + index;                                           \
        if (vm.blocksSeen && target->type > CellFloat) goto* labels[pc->single];           \
        slot->type = CellInteger;                                                          \
        slot->i = 0;                                                                       \
        target->type = valueType;                                                          \
        target->i = value;                                                                 \
        rj->type = valueType;                                                              \
        rj->i = value;                                                                     \
        rk->type = valueType;                                                              \
        rk->i = value;                                                                     \
        pc += 6;                                                                           \
        THEN;                                                                              \
    }
#define STORE_THEN_NEXT goto* pc->address
    FUSED_INDEXED_STORE(h_FuseIndexedStoreLN, INDEX_FROM_L, VALUE_FROM_N, STORE_THEN_NEXT)
    FUSED_INDEXED_STORE(h_FuseIndexedStoreLL, INDEX_FROM_L, VALUE_FROM_L, STORE_THEN_NEXT)
    FUSED_INDEXED_STORE(h_FuseIndexedStoreNN, INDEX_FROM_N, VALUE_FROM_N, STORE_THEN_NEXT)
    FUSED_INDEXED_STORE(h_FuseIndexedStoreNL, INDEX_FROM_N, VALUE_FROM_L, STORE_THEN_NEXT)

    // Calls and frames: the first instruction's fast path, then straight into the second's
    // handler without a dispatch.
h_FusePushCall : {
    const ValueCell* const s = REG(0);
    if (sp < 1) goto* labels[pc->single];
    ValueCell* const d = cells + (sp - 1);
    if (!bothNumbers(d->type, s->type)) goto* labels[pc->single];
    d->type = s->type;
    d->i = s->i;
    --sp;
    ++pc;
    goto h_Call;
}
h_FuseLoadPush : {
    // The local is read before the push writes the cell below SP, as the MOV reads it.
    ValueCell* const r = REG(0);
    const int64_t index = int64_t{bp} - pc->values[1];
    if (static_cast<uint64_t>(index) >= cellCount || sp < 1) goto* labels[pc->single];
    const ValueCell* const s = cells + index;
    ValueCell* const slot = cells + (sp - 1);
    if (!bothNumbers(r->type, s->type) || slot->type > CellFloat) goto* labels[pc->single];
    const uint32_t type = s->type;
    const int32_t value = s->i;
    r->type = type;
    r->i = value;
    slot->type = type;
    slot->i = value;
    --sp;
    pc += 2;
    goto* pc->address;
}
h_FusePopnPush : {
    // POPN 1 gives the top cell back; PUSH Rj then writes that same cell.
    if (static_cast<uint32_t>(sp) >= cellLimit || cells[sp].type > CellFloat) {
        goto* labels[pc->single];
    }
    cells[sp].i = 0;
    cells[sp].type = CellInteger;
    ++sp;
    ++pc;
    goto h_PushR;
}
h_FuseFrame:
    if (sp < 1) goto* labels[pc->single];
    cells[sp - 1].setInt(static_cast<int32_t>(bp));
    --sp;
    ++pc;
    goto h_MovBpSp;
h_FusePopBpRet:
    if (static_cast<uint32_t>(sp) >= cellLimit || cells[sp].type != CellInteger) {
        goto* labels[pc->single];
    }
    bp = cells[sp].i;
    ++sp;
    ++pc;
    goto h_Ret;

h_FuseLoadNL : {
    ValueCell* const d = REG(0);
    if (d->type > CellFloat) goto* labels[pc->single];
    d->type = pc->kinds[1];
    d->i = pc->values[1];
    ++pc;
    goto* labels[pc->single];
}
h_FuseLoadLL : {
    ValueCell* const d = REG(0);
    const int64_t index = int64_t{bp} - pc->values[1];
    if (static_cast<uint64_t>(index) >= cellCount) goto* labels[pc->single];
    const ValueCell* const s = cells + index;
    if (!bothNumbers(d->type, s->type)) goto* labels[pc->single];
    d->type = s->type;
    d->i = s->i;
    ++pc;
    goto* labels[pc->single];
}
h_FuseStoreReload : {
    // The reload gives the register the value it just stored: nothing to do for a number.
    const int64_t index = int64_t{bp} - pc->values[0];
    if (static_cast<uint64_t>(index) >= cellCount) goto* labels[pc->single];
    ValueCell* const d = cells + index;
    const ValueCell* const s = REG(1);
    if (!bothNumbers(d->type, s->type)) goto* labels[pc->single];
    d->type = s->type;
    d->i = s->i;
    pc += 2;
    goto* pc->address;
}
h_FuseStoreReloadX : {
    const ValueCell* const x = REG(0);
    if (x->type != CellInteger || static_cast<uint32_t>(x->i) >= cellLimit) {
        goto* labels[pc->single];
    }
    ValueCell* const d = cells + x->i;
    const ValueCell* const s = REG(1);
    ValueCell* const r = regs + pc[1].values[0];
    if ((s->type | r->type) > CellFloat || (vm.blocksSeen && d->type > CellFloat)) {
        goto* labels[pc->single];
    }
    d->type = s->type;
    d->i = s->i;
    r->type = s->type;
    r->i = d->i;
    pc += 2;
    goto* pc->address;
}
h_FuseStepDownReload : {
    const int64_t index = int64_t{bp} - pc->values[0];
    if (static_cast<uint64_t>(index) >= cellCount) goto* labels[pc->single];
    ValueCell* const d = cells + index;
    ValueCell* const r = regs + pc[1].values[0];
    if ((d->type | pc->kinds[1]) != CellInteger || r->type > CellFloat) {
        goto* labels[pc->single];
    }
    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) - static_cast<uint32_t>(pc->values[1]));
    r->type = CellInteger;
    r->i = d->i;
    pc += 2;
    goto* pc->address;
}

    // a[i] < v as a condition (see FuseIndexCompare...): Rj ends up holding v, the cell the
    // index passed through integer 0, Rk the outcome of the test. The value is read after the
    // push and the element after the pop, so a local or an index that names that cell reads
    // what the single steps read there.
#define FUSED_INDEX_COMPARE(label, TEST)                                                   \
    label : {                                                                              \
        ValueCell* const rj = REG(0);                                                      \
        ValueCell* const rk = regs + pc[3].values[0];                                      \
        if (sp < 1 || !bothNumbers(rj->type, rk->type)) goto* labels[pc->single];          \
        ValueCell* const slot = cells + (sp - 1);                                          \
        INDEX_FROM_L;                                                                      \
        VALUE_FROM_L;                                                                      \
        if (indexType != CellInteger || valueType != CellInteger || slot->type > CellFloat || \
            static_cast<uint32_t>(index) >= cellLimit) {                                   \
            goto* labels[pc->single];                                                      \
        }                                                                                  \
        const bool elementIsSlot = index == sp - 1;                                        \
        const uint32_t elementType = elementIsSlot ? CellInteger : cells[index].type;      \
        const int32_t element = elementIsSlot ? 0 : cells[index].i;                        \
        if (elementType != CellInteger) goto* labels[pc->single];                          \
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(element) -            \
                                               static_cast<uint32_t>(value));              \
        const bool holds = (TEST);                                                         \
        slot->type = CellInteger;                                                          \
        slot->i = 0;                                                                       \
        rj->type = CellInteger;                                                            \
        rj->i = value;                                                                     \
        TEST_RESULT_JUMP(rk, holds, 7);                                                    \
    }
    FUSED_INDEX_COMPARE(h_FuseIndexCompareLgz, v == 0)
    FUSED_INDEX_COMPARE(h_FuseIndexCompareLggz, v > 0)
    FUSED_INDEX_COMPARE(h_FuseIndexCompareLggez, v >= 0)
    FUSED_INDEX_COMPARE(h_FuseIndexCompareLglz, v < 0)
    FUSED_INDEX_COMPARE(h_FuseIndexCompareLglez, v <= 0)

h_FuseIndexTest : {
    ValueCell* const r = REG(0);
    const int64_t index = int64_t{bp} - pc->values[1];
    if (static_cast<uint64_t>(index) >= cellCount) goto* labels[pc->single];
    const ValueCell* const x = cells + index;
    if (x->type != CellInteger || static_cast<uint32_t>(x->i) >= cellLimit ||
        r->type > CellFloat) {
        goto* labels[pc->single];
    }
    const ValueCell* const element = cells + x->i;
    if (element->type > CellFloat) goto* labels[pc->single];
    r->type = element->type;
    r->i = element->i;
    pc += 2;
    if (r->type == CellInteger && r->i == pc->values[1]) JUMP_THROUGH(pc->to);
    ++pc;
    BLOCK();
}

    // The indexed store, then its block's JMP (charged with the block) to the next one.
#define STORE_THEN_JUMP JUMP_ENTRY(pc->to)
    FUSED_INDEXED_STORE(h_FuseIndexedStoreLNJump, INDEX_FROM_L, VALUE_FROM_N, STORE_THEN_JUMP)
    FUSED_INDEXED_STORE(h_FuseIndexedStoreLLJump, INDEX_FROM_L, VALUE_FROM_L, STORE_THEN_JUMP)

    // The loop of one indexed store (store_loop.h); where it hands back, the entries go on as
    // they would have: the store's or the step's own fused handler, or their blocks anew.
#define STORE_LOOP(label, FROM_LOCAL, STEP, STORE)                                            \
    label : {                                                                                 \
        if (breakpointsOn) goto STORE;                                                        \
        StoreLoopFrame frame{cells, cellCount, bp, sp, regs,                                  \
                             vm.blocksSeen, &vm, &refill, left};                              \
        const MachineOp* const s = pc;                                                        \
        const StoreLoopExit out_ = runStoreLoop<FROM_LOCAL, STEP>(frame, s);                  \
        left = frame.left;                                                                    \
        switch (out_) {                                                                       \
            case StoreLoopAtStore:                                                            \
                goto STORE;                                                                   \
            case StoreLoopAtStep:                                                             \
                pc = s[6].to;                                                                 \
                goto* pc->address;                                                            \
            case StoreLoopStepUncharged:                                                      \
                pc = s[6].to;                                                                 \
                BLOCK();                                                                      \
            case StoreLoopStoreUncharged:                                                     \
                BLOCK();                                                                      \
            default:                                                                          \
                pc = s[6].to + (storeLoopStepLength(STEP) - 1);                               \
                JUMP_THROUGH(pc->to);                                                         \
        }                                                                                     \
    }
    STORE_LOOP(h_FuseStoreLoopNSame, false, StoreLoopStepSame, h_FuseIndexedStoreLNJump)
    STORE_LOOP(h_FuseStoreLoopNStrideN, false, StoreLoopStrideByN, h_FuseIndexedStoreLNJump)
    STORE_LOOP(h_FuseStoreLoopNStrideL, false, StoreLoopStrideByL, h_FuseIndexedStoreLNJump)
    STORE_LOOP(h_FuseStoreLoopLSame, true, StoreLoopStepSame, h_FuseIndexedStoreLLJump)
    STORE_LOOP(h_FuseStoreLoopLStrideN, true, StoreLoopStrideByN, h_FuseIndexedStoreLLJump)
    STORE_LOOP(h_FuseStoreLoopLStrideL, true, StoreLoopStrideByL, h_FuseIndexedStoreLLJump)

h_FuseStepReload : {
    const int64_t index = int64_t{bp} - pc->values[0];
    if (static_cast<uint64_t>(index) >= cellCount) goto* labels[pc->single];
    ValueCell* const d = cells + index;
    ValueCell* const r = regs + pc[1].values[0];
    if ((d->type | pc->kinds[1]) != CellInteger || r->type > CellFloat) {
        goto* labels[pc->single];
    }
    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) + static_cast<uint32_t>(pc->values[1]));
    r->type = CellInteger;
    r->i = d->i;
    pc += 2;
    goto* pc->address;
}

    // Host calls, their arguments and their removal. The POPN after a CALL $HOST begins a
    // block of its own: the fused entry charges that block as BLOCK would, or leaves it to
    // BLOCK when the budget does not cover it or the cells hold blocks.
h_FuseLoadPushPair : {
    // Each local is read before its push, the second after the first push, as the MOVs read
    // them; a second half that cannot go fast runs on its own.
    ValueCell* const r = REG(0);
    const int64_t index = int64_t{bp} - pc->values[1];
    if (static_cast<uint64_t>(index) >= cellCount || sp < 1) goto* labels[pc->single];
    const ValueCell* const s = cells + index;
    ValueCell* const slot = cells + (sp - 1);
    if (!bothNumbers(r->type, s->type) || slot->type > CellFloat) goto* labels[pc->single];
    r->type = slot->type = s->type;
    r->i = slot->i = s->i;
    --sp;
    ValueCell* const r2 = regs + pc[2].values[0];
    const int64_t index2 = int64_t{bp} - pc[2].values[1];
    if (static_cast<uint64_t>(index2) >= cellCount || sp < 1) {
        pc += 2;
        goto* labels[pc->single];
    }
    const ValueCell* const s2 = cells + index2;
    ValueCell* const slot2 = cells + (sp - 1);
    if (!bothNumbers(r2->type, s2->type) || slot2->type > CellFloat) {
        pc += 2;
        goto* labels[pc->single];
    }
    r2->type = slot2->type = s2->type;
    r2->i = slot2->i = s2->i;
    --sp;
    pc += 4;
    goto* pc->address;
}
// The POPN after the call, its block charged here, then THEN; BLOCK takes it when the
// budget does not cover that block or the cells hold blocks.
#define HOST_POPN_THEN(THEN)                                                               \
    do {                                                                                   \
        ++pc;                                                                              \
        const int32_t count_ = pc->values[0];                                              \
        if (breakpointsOn || left < pc->rest || int64_t{sp} + count_ > static_cast<int64_t>(cellLimit)) \
            BLOCK();                                                                       \
        if (!popFewNumbers(cells + sp, count_)) BLOCK();                                   \
        left -= pc->rest;                                                                  \
        sp += count_;                                                                      \
        ++pc;                                                                              \
        THEN;                                                                              \
    } while (0)
h_FuseHostPopn:
    HOST_CALL(hostPopnGoesOn, true);
hostPopnGoesOn:
    HOST_POPN_THEN(goto * pc->address);
    // The test of the result goes straight on in its fused handler.
h_FuseHostPopnEqualJump:
    HOST_CALL(hostPopnEqualGoesOn, true);
hostPopnEqualGoesOn:
    HOST_POPN_THEN(goto h_FuseNumberEqualJump);
h_FuseHostPopnUnequalJump:
    HOST_CALL(hostPopnUnequalGoesOn, true);
hostPopnUnequalGoesOn:
    HOST_POPN_THEN(goto h_FuseNumberUnequalJump);
h_PopnFew : {
    // Numbers only: releasing them is making them integer 0.
    const int32_t count = pc->values[0];
    if (int64_t{sp} + count > static_cast<int64_t>(cellLimit) || !popFewNumbers(cells + sp, count)) {
        goto* labels[pc->single];
    }
    sp += count;
    NEXT();
}

    // if (host(a, b) == k) in one go: the pair of pushes as FuseLoadPushPair runs them (its
    // single entries where it would take them), the host call as FuseHostPopnEqualJump runs it,
    // then its POPN's block and the test; a taken jump goes through a lone JMP (JUMP_THROUGH).
#define PAIR_HOST_TEST(label, SHORT_GOES_ON, GOES_ON, NUMBER_TEST, HOLDS)                                     \
    label : {                                                                              \
        ValueCell* const r = REG(0);                                                       \
        const int64_t index = int64_t{bp} - pc->values[1];                                 \
        if (static_cast<uint64_t>(index) >= cellCount || sp < 1) goto* labels[pc->single]; \
        const ValueCell* const s = cells + index;                                          \
        ValueCell* const slot = cells + (sp - 1);                                          \
        if (!bothNumbers(r->type, s->type) || slot->type > CellFloat) {                    \
            goto* labels[pc->single];                                                      \
        }                                                                                  \
        r->type = slot->type = s->type;                                                    \
        r->i = slot->i = s->i;                                                             \
        --sp;                                                                              \
        ValueCell* const r2 = regs + pc[2].values[0];                                      \
        const int64_t index2 = int64_t{bp} - pc[2].values[1];                              \
        if (static_cast<uint64_t>(index2) >= cellCount || sp < 1) {                        \
            pc += 2;                                                                       \
            goto* labels[pc->single];                                                      \
        }                                                                                  \
        const ValueCell* const s2 = cells + index2;                                        \
        ValueCell* const slot2 = cells + (sp - 1);                                         \
        if (!bothNumbers(r2->type, s2->type) || slot2->type > CellFloat) {                 \
            pc += 2;                                                                       \
            goto* labels[pc->single];                                                      \
        }                                                                                  \
        r2->type = slot2->type = s2->type;                                                 \
        r2->i = slot2->i = s2->i;                                                          \
        --sp;                                                                              \
        pc += 4;                                                                           \
    }                                                                                      \
    HOST_CALL_SHORT(SHORT_GOES_ON, GOES_ON, true);                                         \
    SHORT_GOES_ON:                                                                         \
    /* After the short way the two cells a POPN 2 takes are the numbers pushed above. */   \
    if (pc[1].values[0] == 2) {                                                            \
        ++pc;                                                                              \
        if (breakpointsOn || left < pc->rest || int64_t{sp} + 2 > static_cast<int64_t>(cellLimit)) \
            BLOCK();                                                                       \
        cells[sp].type = cells[sp + 1].type = CellInteger;                                 \
        cells[sp].i = cells[sp + 1].i = 0;                                                 \
        left -= pc->rest;                                                                  \
        sp += 2;                                                                           \
        ++pc;                                                                              \
        /* The compiler's registers (MOV R2, integer; LGE R1, R1, R2): R1 holds the */      \
        /* integer answer, so the test reads nothing else. */                               \
        if (pc->values[0] == 2 && pc->kinds[1] == CellInteger && pc[1].values[0] == 1 &&   \
            pc[1].values[1] == 1 && pc[1].values[2] == 2 && regs[2].type <= CellFloat) {   \
            regs[2].type = CellInteger;                                                    \
            regs[2].i = pc->values[1];                                                     \
            const bool equal = regs[1].i == pc->values[1];                                 \
            const bool holds = (HOLDS);                                                    \
            regs[1].i = holds ? 1 : 0;                                                     \
            pc += 2;                                                                       \
            if (!holds) JUMP_THROUGH(pc->to);                                              \
            ++pc;                                                                          \
            BLOCK();                                                                       \
        }                                                                                  \
        goto NUMBER_TEST;                                                                  \
    }                                                                                      \
    GOES_ON:                                                                               \
    HOST_POPN_THEN(goto NUMBER_TEST);
    PAIR_HOST_TEST(h_FusePairHostEqualJump, pairHostEqualShort, pairHostEqualGoesOn,
                   pairHostNumberEqual, equal)
    PAIR_HOST_TEST(h_FusePairHostUnequalJump, pairHostUnequalShort, pairHostUnequalGoesOn,
                   pairHostNumberUnequal, !equal)
    FUSED_NUMBER_EQUAL_JUMP(pairHostNumberEqual, pairHostEqual)
    FUSED_NUMBER_EQUAL_JUMP(pairHostNumberUnequal, pairHostUnequal)
    FUSED_EQUAL_JUMP(pairHostEqual, equal, JUMP_THROUGH)
    FUSED_EQUAL_JUMP(pairHostUnequal, !equal, JUMP_THROUGH)

    // The loop of a host's test (host_test_loop.h), handing back where its entries would go.
#define PAIR_HOST_LOOP(label, PAIR_TEST, UNEQUAL)                                              \
    label : {                                                                                  \
        if (breakpointsOn) goto PAIR_TEST;                                                     \
        const HostTestLoopFrame frame{&vm, cells, cellLimit, bp, sp, regs, left, &refill};     \
        const HostTestLoopExit out = runHostTestLoop(frame, pc, UNEQUAL);                      \
        pc = out.pc;                                                                           \
        sp = out.sp;                                                                           \
        left = out.left;                                                                       \
        switch (out.way) {                                                                     \
            case HostTestLoopAtTest:                                                           \
                goto PAIR_TEST;                                                                \
            case HostTestLoopBlock:                                                            \
                BLOCK();                                                                       \
            case HostTestLoopAddress:                                                          \
                goto* pc->address;                                                             \
            case HostTestLoopThrough:                                                          \
                JUMP_THROUGH(pc->to);                                                          \
            default:                                                                           \
                FAIL_AT(pc->ip, "CALL function crash");                                        \
        }                                                                                      \
    }
    PAIR_HOST_LOOP(h_FusePairHostEqualLoop, h_FusePairHostEqualJump, false)
    PAIR_HOST_LOOP(h_FusePairHostUnequalLoop, h_FusePairHostUnequalJump, true)

ended:
    SAVE(-1);
    vm.stop(self);
    return RunEnded;

fail:
    // Failing before the end of a slice that was charged early: the run never got into that
    // slice. (Until a later block is charged, or the next slice taken, the budget and the
    // refill count stay as that block left them.)
    if (refill.undoes(vm, left, pc)) {
        ++vm.sliceRefills;
        vm.lastTickCharged -= vmTickSlice;
    }
    SAVE(failIp);
    vm.runtimeError(message);
    return RunError;
}

#pragma GCC diagnostic pop
