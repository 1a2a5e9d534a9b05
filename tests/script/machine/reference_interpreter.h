/*
 * Executes a thread's code one instruction at a time on the machine's own cells, registers,
 * signals and hosts. run checks that there is a current thread and hands over to execute, and tick
 * calls run in slices for the active threads. execute keeps ip, sp and bp in local variables, so
 * they must be written back to the thread before a host call, before a return and before an error
 * is reported. Its exits are returns at the checks, the ended label, which stops the thread, and
 * the fail label, which reports the message.
 */
#pragma once
// The machine's interpreter as it stood before programs were decoded at load: one loop that
// decodes each instruction from the code bytes at every turn. The differential test runs it
// beside VirtualMachine::run on random programs; both must leave every register, cell, pointer,
// signal and result the same. Run, tick and boot are the machine's own, with this loop.

#include "runtime/math_functions.h"
#include "script/machine/number_rules.h"
#include "script/machine/opcodes.h"
#include "script/machine/operand_access.h"
#include "script/machine/text_instructions.h"
#include "script/machine/virtual_machine.h"

namespace reference {

// The longest instruction is 16 bytes, so a length fits in the low five bits and leaves bit 7 for
// the flag below.
constexpr uint8_t lengthMask = 0x1F;
constexpr uint8_t pointerOperandAllowed = 0x80;

// Per opcode byte: the instruction length (0 for a byte that is no opcode), and whether the
// first operand may be IP, SP or BP.
struct OpcodeTable {
    // MOV, for example, is 12 bytes long and may write a pointer, so its entry is 12 | 0x80 =
    // 0x8C.
    uint8_t info[256];
};

// Goes through all 256 byte values, so execute can index the table with whatever byte it finds in
// the code, without a range check.
inline OpcodeTable buildOpcodeTable() {
    OpcodeTable table{};
    for (int32_t op = 0; op < 256; ++op) {
        int32_t length = instructionLength(static_cast<uint8_t>(op));
        bool pointers = op == OpMov || op == OpAdd || op == OpSub || op == OpPush || op == OpPop;
        table.info[op] = static_cast<uint8_t>(length | (pointers ? pointerOperandAllowed : 0));
    }
    return table;
}

// True when the turn must stop at a breakpoint (the machine is then halted).
inline bool stopsAtBreakpoint(VirtualMachine& vm, int32_t ip) {
    for (int32_t address : vm.breakpoints.addresses) {
        if (address != ip) continue;
        // skipOnce is used up only at an address that has a breakpoint. A resumed thread passes
        // the one it stopped at, and the next match stops it again.
        if (vm.breakpoints.skipOnce) {
            vm.breakpoints.skipOnce = false;
            return false;
        }
        vm.halted = true;
        return true;
    }
    return false;
}

inline bool sameTypeEqual(const ValueCell& a, const ValueCell& b) {
    if (a.type != b.type) return false;
    // Numbers compare by their stored bits, floats included, so 0.0 and -0.0 count as different
    // here. Other types leave the comparison to equals.
    return a.type <= CellFloat ? a.i == b.i : a.equals(b);
}

// Operands count from 1 in these macros, which matches pc[k] as the kind byte of operand k.
#define VALUE(k) operandValue(pc, k)
// Each operand has a scratch cell of its own, so the pointers for two or three operands of one
// instruction can be held at the same time.
#define SOURCE(k) readOperand(vm, cells, n, regs, ip, sp, bp, pc[k], VALUE(k), scratch[(k)-1])
// Gives null for an operand that names no cell to write to, such as a constant. The cases test for
// that before they use the pointer.
#define TARGET(k) locateOperand(cells, n, regs, bp, sp, pc[k], VALUE(k))
// The do and while wrapper makes the macro a single statement, so it can stand after an if without
// braces. It needs message and the fail label in scope.
#define REFERENCE_FAIL(text) \
    do {                     \
        message = (text);    \
        goto fail;           \
    } while (0)
// The text and memory helpers return null on success and the error text otherwise.
#define CHECK(call)                                   \
    do {                                              \
        if ((message = (call)) != nullptr) goto fail; \
    } while (0)
#define SAVE()      \
    do {            \
        th.ip = ip; \
        th.sp = sp; \
        th.bp = bp; \
    } while (0)

// Runs the current thread until it ends, halts, sleeps, fails or uses up the budget. A negative
// budget means no limit: it is neither counted down nor charged for host calls.
inline int32_t execute(VirtualMachine& vm, int32_t budget) {
    static const OpcodeTable table = buildOpcodeTable();
    // Kept for the whole run, so the thread that gets stopped at the end is the one that was
    // started here, even if current changes in between.
    const int32_t self = vm.current;
    VmThread& th = vm.threads[self];
    ValueCell* const cells = vm.cells;
    const int32_t n = vm.memoryCells;
    ValueCell* const regs = th.registers;
    const uint8_t* const code = vm.code;
    const uint32_t codeSize = static_cast<uint32_t>(vm.codeSize);
    MemoryPool* const pool = vm.pool;
    ValueCell scratch[3];
    const char* message = "";
    // These are declared ahead of the labels because C++ does not let a goto jump forward past an
    // initialised variable in the same scope.
    int32_t ip = 0;
    int32_t sp = 0;
    int32_t bp = 0;
    bool breakpointsOn = false;

enter:
    // State that only a host function, BPX or a breakpoint changes is checked here, on entry
    // and after each of them, instead of on every turn.
    ip = th.ip;
    sp = th.sp;
    bp = th.bp;
    // The order decides the answer: an ended thread reports RunEnded even on a halted machine, and
    // a halted machine reports RunHalted before a bad pointer or a sleep is looked at.
    if (!th.active) return RunEnded;
    if (vm.halted || th.paused) return RunHalted;
    if (static_cast<uint32_t>(ip) >= codeSize || static_cast<uint32_t>(sp) > uint32_t(n)) {
        REFERENCE_FAIL("");
    }
    if (th.sleep != 0) return RunSleeping;
    breakpointsOn = vm.breakpoints.enabled;

    for (;;) {
        // The cast turns negative values into large ones, so one comparison covers both ends. sp
        // may equal n, which is the empty stack at the top of memory, but ip may not equal
        // codeSize.
        if (static_cast<uint32_t>(ip) >= codeSize || static_cast<uint32_t>(sp) > uint32_t(n)) {
            REFERENCE_FAIL("");
        }
        // Tested before the budget, so a breakpoint is reported even with a budget of 0, and the
        // instruction it stops at costs nothing.
        if (breakpointsOn && stopsAtBreakpoint(vm, ip)) {
            SAVE();
            return RunHalted;
        }
        if (budget == 0) {
            SAVE();
            return RunBudget;
        }
        if (budget > 0) --budget;

        const uint8_t* const pc = code + ip;
        const uint8_t info = table.info[pc[0]];
        const int32_t length = info & lengthMask;
        // Once this passes, the kinds and values of the instruction can be read without more
        // bounds checks. A 12-byte MOV at address 12 of 16 bytes of code is refused, since 24 is
        // past the end.
        if (length == 0 || static_cast<uint32_t>(ip) + length > codeSize)
            REFERENCE_FAIL("INVALID INSTR");
        // For a kind below KindBp the subtraction wraps to a large byte, so one comparison tests
        // the range from BP to IP. The byte is looked at even when the instruction has no
        // operands.
        if (static_cast<uint8_t>(pc[1] - KindBp) <= KindIp - KindBp &&
            !(info & pointerOperandAllowed)) {
            REFERENCE_FAIL("");
        }

        switch (pc[0]) {
            // Data and arithmetic.
            case OpMov: {
                const uint8_t k = pc[1];
                const ValueCell* s = SOURCE(2);
                if (k >= KindBp && k <= KindIp) {
                    if (!s->isInteger()) REFERENCE_FAIL("");
                    if (k == KindIp) {
                        // The value is an absolute address. continue skips the length added at the
                        // bottom of the loop, and the new address is checked at the start of the
                        // next turn.
                        ip = s->i;
                        if (ip == -1) goto ended;
                        continue;
                    }
                    (k == KindSp ? sp : bp) = s->i;
                    break;
                }
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // Numbers need no pool, so type and bits are copied directly. i carries the bits
                // of a float as well. Anything else goes through copyFrom, whose failure is a
                // runtime error.
                if (s->type <= CellFloat && d->type <= CellFloat) {
                    d->type = s->type;
                    d->i = s->i;
                } else if (!d->copyFrom(*s, pool)) {
                    REFERENCE_FAIL("");
                }
                break;
            }
            case OpAdd:
            case OpSub: {
                const bool add = pc[0] == OpAdd;
                const uint8_t k = pc[1];
                const ValueCell* s = SOURCE(2);
                if (k >= KindBp && k <= KindIp) {
                    if (!s->isInteger()) REFERENCE_FAIL("");
                    // Taking the amount as unsigned lets SUB share the addition below: 3 becomes
                    // 0xFFFFFFFD, and adding that takes 3 away. Overflow wraps instead of being
                    // undefined.
                    const uint32_t delta =
                        add ? static_cast<uint32_t>(s->i) : 0u - static_cast<uint32_t>(s->i);
                    if (k == KindIp) {
                        // ip still points at this instruction, so the jump is relative to its own
                        // start and not to the one after it.
                        ip = static_cast<int32_t>(static_cast<uint32_t>(ip) + delta);
                        if (ip == -1) goto ended;
                        continue;
                    }
                    int32_t& p = k == KindSp ? sp : bp;
                    p = static_cast<int32_t>(static_cast<uint32_t>(p) + delta);
                    // SUB fails here with ip still on the instruction. An ADD that makes sp
                    // negative is caught at the start of the next turn, when ip has already moved
                    // on, so the saved ip differs between the two.
                    if (!add && k == KindSp && sp < 0) REFERENCE_FAIL("");
                    break;
                }
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // This works because CellInteger is 0: the OR of two types is 0 only if both are
                // integers. The other arithmetic cases use the same test.
                if ((d->type | s->type) == CellInteger) {
                    // Unsigned arithmetic makes overflow wrap: 2147483647 + 1 gives -2147483648.
                    const uint32_t a = static_cast<uint32_t>(d->i);
                    const uint32_t b = static_cast<uint32_t>(s->i);
                    d->i = static_cast<int32_t>(add ? a + b : a - b);
                } else if (d->isNumber() && s->isNumber()) {
                    const float r = add ? d->asFloat() + s->asFloat() : d->asFloat() - s->asFloat();
                    d->type = CellFloat;
                    d->f = r;
                } else {
                    REFERENCE_FAIL("");
                }
                break;
            }
            case OpMul: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if ((d->type | s->type) == CellInteger) {
                    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) *
                                                static_cast<uint32_t>(s->i));
                } else if (d->isNumber() && s->isNumber()) {
                    // The result is worked out before d's type changes, which keeps it right when
                    // both operands are the same cell.
                    const float r = d->asFloat() * s->asFloat();
                    d->type = CellFloat;
                    d->f = r;
                } else {
                    REFERENCE_FAIL("");
                }
                break;
            }
            case OpDiv: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                // The zero test reads the stored bits, so it catches integer 0 and float 0.0
                // alike.
                if (!d->isNumber() || !s->isNumber() || s->i == 0) REFERENCE_FAIL("");
                if ((d->type | s->type) == CellInteger) {
                    // The one quotient that does not fit wraps around, as negation does.
                    d->i = s->i == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(d->i))
                                      : d->i / s->i;
                } else {
                    const float r = d->asFloat() / s->asFloat();
                    d->type = CellFloat;
                    d->f = r;
                }
                break;
            }
            case OpMod: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if ((d->type | s->type) != CellInteger || s->i == 0) REFERENCE_FAIL("");
                // Dividing by -1 leaves no remainder, and answering 0 directly avoids the overflow
                // of the smallest integer % -1. Otherwise the sign follows the dividend: -7 % 3 is
                // -1.
                d->i = s->i == -1 ? 0 : d->i % s->i;
                break;
            }
            case OpShl:
            case OpShr:
            case OpAnd: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if ((d->type | s->type) != CellInteger) REFERENCE_FAIL("");
                if (pc[0] == OpShl) {
                    // Only the low five bits of the count are used, so a shift by 33 moves by 1
                    // and a negative count stays defined. SHR masks the same way and keeps the
                    // sign: -8 >> 1 is -4.
                    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) << (s->i & 31));
                } else if (pc[0] == OpShr) {
                    d->i = d->i >> (s->i & 31);
                } else {
                    d->i &= s->i;
                }
                break;
            }
            case OpOr:
            case OpXor:
            case OpAndl:
            case OpOrl: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if (!d->isNumber() || !s->isNumber()) REFERENCE_FAIL("");
                // Both values are taken before d becomes an integer cell, since s may be that same
                // cell. Floats are accepted too, but the result is an integer.
                const int32_t a = d->bits();
                const int32_t b = s->bits();
                d->type = CellInteger;
                switch (pc[0]) {
                    case OpOr:
                        d->i = a | b;
                        break;
                    case OpXor:
                        d->i = a ^ b;
                        break;
                    case OpAndl:
                        // A logical result of 0 or 1: for 6 and 1, ANDL gives 1 while the bitwise
                        // AND gives 0.
                        d->i = a != 0 && b != 0;
                        break;
                    default:
                        d->i = a != 0 || b != 0;
                        break;
                }
                break;
            }
            case OpPow: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if (!d->isNumber() || !s->isNumber()) REFERENCE_FAIL("");
                if ((d->type | s->type) == CellInteger) {
                    d->i = wrappingPower(d->i, s->i);
                } else {
                    const float r = floatPower(d->asFloat(), *s);
                    d->type = CellFloat;
                    d->f = r;
                }
                break;
            }
            case OpSin:
            case OpCos: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* s = SOURCE(2);
                if (!s->isNumber()) REFERENCE_FAIL("");
                const float x = s->asFloat();
                // The old value of d may be of any type, because only the source has to be a
                // number. The angle is in degrees.
                d->setFloat(pc[0] == OpSin ? degreeSine(x) : degreeCosine(x));
                break;
            }
            case OpInt: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // A float is converted, an integer is left as it is, and any other type is an
                // error. FLT below does the same the other way round.
                if (d->type == CellFloat) {
                    d->i = truncateToInt(d->f);
                    d->type = CellInteger;
                } else if (d->type != CellInteger) {
                    REFERENCE_FAIL("INT transform error.");
                }
                break;
            }
            case OpFlt: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                if (d->type == CellInteger) {
                    d->f = static_cast<float>(d->i);
                    d->type = CellFloat;
                } else if (d->type != CellFloat) {
                    REFERENCE_FAIL("FLT transform error.");
                }
                break;
            }
            case OpNeg: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                if (d->type == CellInteger) {
                    // Subtracting from unsigned 0 leaves the smallest integer unchanged instead of
                    // overflowing.
                    d->i = static_cast<int32_t>(0u - static_cast<uint32_t>(d->i));
                } else if (d->type == CellFloat) {
                    // Flips the sign bit of the float through its integer view: 1.0 is 0x3F800000
                    // and becomes 0xBF800000, which is -1.0.
                    d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) ^ 0x80000000u);
                } else {
                    REFERENCE_FAIL("neg parameters error");
                }
                break;
            }
            case OpInv: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                if (d->type != CellInteger) REFERENCE_FAIL("inv parameters error");
                d->i = ~d->i;
                break;
            }
            case OpNot: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                if (d->type != CellInteger) REFERENCE_FAIL("not parameters error");
                // NOT is logical and INV above is bitwise: 5 becomes 0 here and -6 there.
                d->i = d->i == 0;
                break;
            }
            case OpLge:
            case OpLgne: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                const ValueCell* a = SOURCE(2);
                const ValueCell* b = SOURCE(3);
                bool equal = false;
                // Integer 2 and float 2.0 are equal here, because mixed numbers compare as floats.
                // JE and JNE do not do this. Any other pair of different types counts as unequal.
                if (a->type == b->type) {
                    equal = sameTypeEqual(*a, *b);
                } else if (a->isNumber() && b->isNumber()) {
                    equal = a->asFloat() == b->asFloat();
                }
                // Serves both opcodes: for LGNE the bracket is false, so unequal operands give
                // false == false and store 1.
                d->setInt(equal == (pc[0] == OpLge) ? 1 : 0);
                break;
            }
            case OpLgz:
            case OpLggz:
            case OpLggez:
            case OpLglz:
            case OpLglez: {
                // Indexed by the distance from OpLgz, so the texts must stay in the order of the
                // opcodes.
                static const char* const names[] = {
                    "LGZ parameters error", "LGGZ parameters error", "LGGEZ parameters error",
                    "LGLZ parameters error", "LGLEZ parameters error"};
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                if (!d->isNumber()) REFERENCE_FAIL(names[pc[0] - OpLgz]);
                const int32_t v = d->bits();
                bool r = false;
                switch (pc[0]) {
                    case OpLgz:
                        r = v == 0;
                        break;
                    case OpLggz:
                        r = v > 0;
                        break;
                    case OpLggez:
                        r = v >= 0;
                        break;
                    case OpLglz:
                        r = v < 0;
                        break;
                    default:
                        r = v <= 0;
                        break;
                }
                d->type = CellInteger;
                d->i = r;
                break;
            }
            case OpDatacpy: {
                const ValueCell* t = SOURCE(1);
                const ValueCell* f = SOURCE(2);
                const ValueCell* c = SOURCE(3);
                if (!t->isInteger() || !f->isInteger() || !c->isInteger()) {
                    REFERENCE_FAIL("datacpy parameters error");
                }
                // In 64 bits the sums in the range check cannot overflow. A negative count passes
                // the check, and neither loop then copies anything.
                const int64_t to = t->i;
                const int64_t from = f->i;
                const int64_t count = c->i;
                if (to < 0 || from < 0 || to + count > n || from + count > n) {
                    REFERENCE_FAIL("Out of memory access");
                }
                // Overlapping ranges copy in the direction that reads each cell before it is
                // overwritten.
                if (to < from) {
                    // Upwards: moving cells 5 to 7 down to 4 reads 5 first, then 6, each before it
                    // is written over.
                    for (int64_t k = 0; k < count; ++k) {
                        if (!cells[to + k].copyFrom(cells[from + k], pool)) REFERENCE_FAIL("");
                    }
                } else if (to > from) {
                    // Downwards: moving cells 4 to 6 up to 5 copies 6 to 7 first, then 5 to 6,
                    // then 4 to 5. With equal ranges neither loop runs.
                    for (int64_t k = count - 1; k >= 0; --k) {
                        if (!cells[to + k].copyFrom(cells[from + k], pool)) REFERENCE_FAIL("");
                    }
                }
                break;
            }

            // Strings.
            case OpStrlen: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // The string and memory cases share this shape: find the target cell, then leave
                // type checks and work to the helper. Helpers with a pool parameter receive the
                // machine's pool first.
                CHECK(execStrlen(*d, *SOURCE(2)));
                break;
            }
            case OpStrcat: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrcat(*d, *SOURCE(2)));
                break;
            }
            case OpStrrep: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrrep(pool, *d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpStrchr: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrchr(*d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpStrtoi: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrtoi(*d, *SOURCE(2)));
                break;
            }
            case OpStrtof: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrtof(*d, *SOURCE(2)));
                break;
            }
            case OpStrfri: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrfri(pool, *d, *SOURCE(2)));
                break;
            }
            case OpStrfrf: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrfrf(pool, *d, *SOURCE(2)));
                break;
            }
            case OpStrset: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrset(pool, *d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpStrfind: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrfind(*d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpStrcut: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrcut(*d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpStrtmem: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execStrtmem(*d));
                break;
            }
            case OpAsc: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execAsc(*d, *SOURCE(2)));
                break;
            }

            // Memory.
            case OpMembyte: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execMembyte(*d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpMemset: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execMemset(pool, *d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpMemfind: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execMemfind(*d, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpMemlen: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                CHECK(execMemlen(*d, *SOURCE(2)));
                break;
            }
            case OpMemtrm: {
                ValueCell* m = TARGET(1);
                // One form of MEMTRM takes an integer as its first operand, so a missing cell is
                // expected here. The operand is then read as a value just to choose the error
                // text.
                if (!m) {
                    // The all-integer form and any other operand that names no cell.
                    REFERENCE_FAIL(SOURCE(1)->isMemory() ? "" : "memtrm parameters error.");
                }
                CHECK(execMemtrm(*m, *SOURCE(2), *SOURCE(3)));
                break;
            }
            case OpMemcat: {
                ValueCell* m = TARGET(1);
                if (!m) REFERENCE_FAIL("");
                CHECK(execMemcat(pool, *m, *SOURCE(2)));
                break;
            }
            case OpMemtstr: {
                ValueCell* m = TARGET(1);
                if (!m) REFERENCE_FAIL("");
                CHECK(execMemtstr(pool, *m));
                break;
            }

            // Control.
            case OpJmp: {
                const ValueCell* t = SOURCE(1);
                if (!t->isInteger()) REFERENCE_FAIL("JMP parameters error");
                // Negative targets fail as large unsigned values. A target equal to codeSize
                // passes here and fails at the start of the next turn instead, with the empty
                // message. The conditional jumps have the same limit.
                if (static_cast<uint32_t>(t->i) > codeSize)
                    REFERENCE_FAIL("JMP jump to invalid address");
                ip = t->i;
                continue;
            }
            case OpJe:
            case OpJne: {
                const ValueCell* a = SOURCE(1);
                const ValueCell* b = SOURCE(2);
                const ValueCell* t = SOURCE(3);
                // The target's type is checked even if the jump is not taken, but its range only
                // matters further down, once the comparison holds.
                if (!t->isInteger()) REFERENCE_FAIL("");
                // Operands of different types never jump.
                if (a->type != b->type || sameTypeEqual(*a, *b) != (pc[0] == OpJe)) break;
                if (static_cast<uint32_t>(t->i) > codeSize) {
                    REFERENCE_FAIL(pc[0] == OpJe ? "JE jump to invalid address"
                                                 : "JNE jump to invalid address");
                }
                ip = t->i;
                continue;
            }
            case OpJge:
            case OpJle:
            case OpJg:
            case OpJl: {
                static const char* const typeErrors[] = {
                    "JGE parameters error", "JLE parameters error", "JG parameters error",
                    "JL parameters error"};
                static const char* const rangeErrors[] = {
                    "JGE jump to invalid address", "JLE jump to invalid address",
                    "JG jump to invalid address", "JL jump to invalid address"};
                // Index into both text tables, so their order has to follow the opcodes: JGE, JLE,
                // JG, JL.
                const int32_t which = pc[0] - OpJge;
                const ValueCell* a = SOURCE(1);
                const ValueCell* b = SOURCE(2);
                const ValueCell* t = SOURCE(3);
                if (!a->isNumber() || !b->isNumber() || !t->isInteger())
                    REFERENCE_FAIL(typeErrors[which]);
                // Integers are compared as floats too. Above 16777216 neighbouring integers can
                // round to the same float, so 16777217 and 16777216 compare as equal.
                const float x = a->asFloat();
                const float y = b->asFloat();
                bool jump = false;
                switch (pc[0]) {
                    case OpJge:
                        jump = x >= y;
                        break;
                    case OpJle:
                        jump = x <= y;
                        break;
                    case OpJg:
                        jump = x > y;
                        break;
                    default:
                        jump = x < y;
                        break;
                }
                if (!jump) break;
                if (static_cast<uint32_t>(t->i) > codeSize) REFERENCE_FAIL(rangeErrors[which]);
                ip = t->i;
                continue;
            }
            case OpCall: {
                if (pc[1] == KindHost) {
                    const int32_t index = VALUE(1);
                    // The unsigned comparison also refuses a negative index. A slot inside the
                    // table can still be without a function, so that is tested as well.
                    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(vm.hostCount) ||
                        !vm.hosts[index].function) {
                        REFERENCE_FAIL("CALL host call not found");
                    }
                    const HostCall& host = vm.hosts[index];
                    // Written back first, so the host function finds the thread's real stack, with
                    // ip still on the CALL.
                    SAVE();
                    const int32_t cost = host.function(vm, host.user);
                    // The host may have moved the caller's pointers; they are read back.
                    ip = th.ip;
                    sp = th.sp;
                    bp = th.bp;
                    if (cost == 0) REFERENCE_FAIL("CALL function crash");
                    // Added to the ip read back from the thread, so a host that changes ip sees
                    // the CALL's length put on top of its value.
                    ip += length;
                    // The CALL has already cost one unit, so a cost of 1 is free here and a larger
                    // one is taken in full: 63 left and a cost of 10 gives 53. If the cost is more
                    // than what is left, the budget drops to 0.
                    if (budget >= 0) {
                        if (budget < cost) {
                            budget = 0;
                        } else if (cost > 1) {
                            budget -= cost;
                        }
                    }
                    SAVE();
                    // The host may have stopped, paused or halted the thread or put it to sleep,
                    // so the entry checks are made again before the next instruction.
                    goto enter;
                }
                const ValueCell* t = SOURCE(1);
                if (!t->isInteger()) REFERENCE_FAIL("CALL parameters error");
                if (sp <= 0) REFERENCE_FAIL("CALL error");
                // Copied before the push, because t may point at the very cell that the return
                // address is about to overwrite.
                const int32_t target = t->i;
                --sp;
                // The return address is the instruction after this one: a CALL at 8 is 8 bytes
                // long and pushes 16. Whether the target is inside the code is checked at the
                // start of the next turn.
                cells[sp].setInt(ip + length);
                ip = target;
                if (ip == -1) goto ended;
                continue;
            }
            case OpRet: {
                // An empty stack, or the -1 marker under the first return address, ends the
                // thread.
                if (sp >= n) {
                    ip = -1;
                    goto ended;
                }
                if (!cells[sp].isInteger()) REFERENCE_FAIL("RET error");
                const int32_t target = cells[sp].i;
                ++sp;
                // If this pop emptied the stack at the top of memory, the thread ends whatever the
                // cell held. Threads whose stacks lie lower end through the -1 marker.
                ip = sp < n && target != -1 ? target : -1;
                if (ip == -1) goto ended;
                continue;
            }
            case OpPush: {
                const ValueCell* s = SOURCE(1);
                if (sp < 1) REFERENCE_FAIL("push error");
                // Copied before sp moves, so a failed copy leaves the stack pointer as it was.
                if (!cells[sp - 1].copyFrom(*s, pool)) REFERENCE_FAIL("");
                --sp;
                break;
            }
            case OpPop: {
                if (sp >= n) REFERENCE_FAIL("POP error");
                const uint8_t k = pc[1];
                ValueCell& top = cells[sp];
                if (k == KindIp || k == KindBp) {
                    if (!top.isInteger()) REFERENCE_FAIL("POP error");
                    const int32_t v = top.i;
                    ++sp;
                    if (k == KindBp) {
                        bp = v;
                        break;
                    }
                    ip = v;
                    if (ip == -1) goto ended;
                    continue;
                }
                if (k == KindSp) REFERENCE_FAIL("POP error");
                // The destination is located while sp still has its old value, as sp is one of the
                // things an operand can depend on.
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // d is released before the top's value moves, so popping the top cell into
                // itself leaves integer 0 there, as it does for every other destination.
                if (d == &top) {
                    top.release();
                } else {
                    d->moveFrom(top);
                }
                ++sp;
                break;
            }
            case OpPopn: {
                const ValueCell* c = SOURCE(1);
                // The sum is made in 64 bits so that a huge count cannot wrap past the check. A
                // count of 0 is allowed and changes nothing.
                if (!c->isInteger() || c->i < 0 || int64_t{sp} + c->i > n)
                    REFERENCE_FAIL("POPN error");
                const int32_t count = c->i;
                // Each cell is released, not just stepped over, because a string or memory value
                // holds pool memory.
                for (int32_t k = 0; k < count; ++k) cells[sp + k].release();
                sp += count;
                break;
            }
            case OpAdr: {
                ValueCell* d = TARGET(1);
                if (!d) REFERENCE_FAIL("");
                // ADR works out which cell the operand names and stores its index, without reading
                // that cell. The operand is therefore taken apart here instead of going through
                // SOURCE.
                const uint8_t k = pc[2];
                const int32_t v = VALUE(2);
                int32_t inner = 0;
                int64_t index = 0;
                bool named = true;
                switch (k) {
                    case KindLocal:
                        // Locals count downwards from bp: with bp at 20, local 3 is cell 17.
                        index = int64_t{bp} - v;
                        break;
                    case KindGlobal:
                        index = v;
                        break;
                    case KindLocalRegister:
                    case KindGlobalRegister:
                        // In the indirect forms a register or cell holds the local or global
                        // number, and it must be an integer.
                        if (!operandInteger(operandRegister(regs, v), inner))
                            REFERENCE_FAIL("ADR error");
                        index = k == KindLocalRegister ? int64_t{bp} - inner : inner;
                        break;
                    case KindLocalGlobal:
                    case KindGlobalGlobal:
                        if (!operandInteger(operandCell(cells, n, v), inner))
                            REFERENCE_FAIL("ADR error");
                        index = k == KindLocalGlobal ? int64_t{bp} - inner : inner;
                        break;
                    case KindLocalLocal:
                    case KindGlobalLocal:
                        if (!operandInteger(operandCell(cells, n, int64_t{bp} - v), inner)) {
                            REFERENCE_FAIL("ADR error");
                        }
                        index = k == KindLocalLocal ? int64_t{bp} - inner : inner;
                        break;
                    default:
                        named = false;  // any other form gives 0
                        break;
                }
                // Checked before d is written, so a failed ADR leaves the destination alone. The
                // index is kept in 64 bits, so bp minus a large number cannot wrap into the valid
                // range.
                if (named && (index < 0 || index >= n)) REFERENCE_FAIL("ADR error");
                d->setInt(named ? static_cast<int32_t>(index) : 0);
                break;
            }
            case OpNop:
                break;
            case OpBpx:
                // Without breakpoints enabled this is a NOP, so code containing BPX still runs
                // normally.
                if (!vm.breakpoints.enabled) break;
                vm.halted = true;
                // Moved past the BPX before halting, so a later run goes on with the next
                // instruction. The jump to enter then returns RunHalted.
                ip += length;
                SAVE();
                goto enter;
            case OpWait: {
                const ValueCell* s = SOURCE(1);
                if (!s->isInteger() || static_cast<uint32_t>(s->i) >= vmSignalCount) {
                    REFERENCE_FAIL("WAIT index error");
                }
                if (vm.signals[s->i] != 0) {
                    // ip is saved still pointing at the WAIT, so the next run tests the signal
                    // again.
                    SAVE();
                    return RunSleeping;
                }
                // A wait that passes does not use up the budget's last unit.
                if (budget == 0) budget = 1;
                break;
            }
            case OpSignal: {
                const ValueCell* s = SOURCE(1);
                const ValueCell* v = SOURCE(2);
                if (!s->isInteger() || !v->isInteger() ||
                    static_cast<uint32_t>(s->i) >= vmSignalCount) {
                    REFERENCE_FAIL("SIGNAL ERROR");
                }
                // Signals belong to the machine and not to the thread, so a value set here is what
                // a WAIT in another thread sees.
                vm.signals[s->i] = v->i;
                break;
            }
            default:
                REFERENCE_FAIL("INVALID INSTR");
        }
        ip += length;
    }

ended:
    SAVE();
    // The pointers are saved first because stop works on the thread's own fields, not on the local
    // copies.
    vm.stop(self);
    return RunEnded;

fail:
    // Saved before reporting, so the thread's ip shows where the error arose when runtimeError
    // runs.
    SAVE();
    vm.runtimeError(message);
    return RunError;
}

#undef VALUE
#undef SOURCE
#undef TARGET
#undef REFERENCE_FAIL
#undef CHECK
#undef SAVE

inline int32_t run(VirtualMachine& vm, int32_t budget) {
    // Covers a machine with nothing loaded and a current index out of range. Both count as an
    // ended thread, not as an error.
    if (!vm.threads || vm.current < 0 || vm.current >= vm.threadCount) return RunEnded;
    return execute(vm, budget);
}

// VirtualMachine::tick with the reference loop.
inline void tick(VirtualMachine& vm, uint32_t elapsed) {
    vm.lastTickCharged = 0;
    if (vm.codeSize == 0 || vm.threadCount == 0) return;
    bool anyActive = false;
    // Looks for an active thread first, so a tick with nothing to do leaves current as it was.
    for (int32_t t = 0; t < vm.threadCount && !anyActive; ++t) {
        anyActive = vm.threads[t].active != 0;
    }
    if (!anyActive) return;
    // One budget for all threads together, handed out in slices until it is gone or a whole pass
    // makes no progress.
    int32_t budget = vmTickBudget;
    bool progress = true;
    while (progress) {
        progress = false;
        for (int32_t t = 0; t < vm.threadCount; ++t) {
            VmThread& thread = vm.threads[t];
            if (!thread.active) continue;
            // The full elapsed time comes off on every pass, not once per tick: a sleep of 1000
            // with 50 elapsed reaches 0 on the 20th pass. The comparison keeps the unsigned value
            // from wrapping below 0.
            thread.sleep = elapsed >= thread.sleep ? 0 : thread.sleep - elapsed;
            vm.current = t;
            bool lastSlice = budget < vmTickSlice;
            int32_t result = run(vm, lastSlice ? budget : vmTickSlice);
            // Halted and sleeping threads are not charged and do not count as progress. If all
            // active threads are in that state, the loop ends after this pass.
            if (result == RunHalted || result == RunSleeping) continue;
            // The charge is a whole slice even if the thread ended or failed part of the way
            // through, so each slice handed out costs the same.
            vm.lastTickCharged += lastSlice ? budget : vmTickSlice;
            budget -= vmTickSlice;
            progress = true;
            if (budget <= 0 || lastSlice) return;
        }
    }
}

}  // namespace reference
