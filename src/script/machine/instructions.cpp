// What each instruction does, one decoded instruction at a time. The dispatch loop
// (machine_dispatch.cpp) runs its own handlers for the common operand forms and hands every
// other instruction here, and so does each of its handlers when the operands are not of the
// kind its fast path takes. Operands are resolved to the cells they name and read in place;
// immediates and image constants live in three scratch cells on the stack.

#include "script/machine/instructions.h"

#include "runtime/math_functions.h"
#include "script/machine/number_rules.h"
#include "script/machine/opcodes.h"
#include "script/machine/operand_access.h"
#include "script/machine/text_instructions.h"
#include "script/machine/virtual_machine.h"

namespace {

// Compares two integers or two floats by their stored 32 bits, which i and f share, so the floats
// 0.0 and -0.0 count as different here. Cells of two types are unequal, even integer 1 and float
// 1.0.
inline bool sameTypeEqual(const ValueCell& a, const ValueCell& b) {
    if (a.type != b.type) return false;
    return a.type <= CellFloat ? a.i == b.i : a.equals(b);
}

}  // namespace

// The macros count operands from 1, the decoded arrays from 0. They rely on the local names of
// executeInstruction, so those can't be renamed alone.
#define VALUE(k) op.values[(k)-1]
// Each operand has a scratch cell of its own, so two immediates in one instruction don't overwrite
// each other. The pointer may also lead to a live cell, so a write to the target can change what a
// source shows.
#define SOURCE(k) \
    readOperand(vm, cells, n, regs, ip, sp, bp, op.kinds[(k)-1], VALUE(k), scratch[(k)-1])
// Null when the operand names no cell; each case checks for that before writing.
#define TARGET(k) locateOperand(cells, n, regs, bp, sp, op.kinds[(k)-1], VALUE(k))
#define FAIL(text)        \
    do {                  \
        message = (text); \
        return StepFail;  \
    } while (0)
#define CHECK(call)                                         \
    do {                                                    \
        if ((message = (call)) != nullptr) return StepFail; \
    } while (0)

// Carries out op and tells the caller how to go on: StepNext for the instruction after it,
// StepJump when ip holds a new address, StepFail when message holds the reason. The registers, sp,
// bp and ip are the caller's own and change in place; effects made before a failure are not
// undone.
int32_t executeInstruction(VirtualMachine& vm, const MachineOp& op, ValueCell* regs, int32_t& sp,
                           int32_t& bp, int32_t& ip, const char*& message) {
    ValueCell* const cells = vm.cells;
    const int32_t n = vm.memoryCells;
    const uint32_t codeSize = static_cast<uint32_t>(vm.codeSize);
    MemoryPool* const pool = vm.pool;
    const int32_t length = op.next - op.ip;
    ValueCell scratch[3];
    // Operands that read IP, and ADD or SUB on IP, start from this instruction's own address: ADD
    // IP, 10 at address 40 goes to 50.
    ip = op.ip;

    switch (op.opcode) {
        // Data and arithmetic.
        case OpMov: {
            const uint8_t k = op.kinds[0];
            const ValueCell* s = SOURCE(2);
            // BP, SP and IP are plain integers outside the cells, so TARGET can't name them and
            // they take integers only.
            if (k >= KindBp && k <= KindIp) {
                if (!s->isInteger()) FAIL("");
                if (k == KindIp) {
                    ip = s->i;
                    return StepJump;
                }
                (k == KindSp ? sp : bp) = s->i;
                break;
            }
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            // Two numbers hold nothing that needs releasing, so type and bits are enough; i
            // carries a float's bits as well. Anything else goes through copyFrom, which can fail.
            if (s->type <= CellFloat && d->type <= CellFloat) {
                d->type = s->type;
                d->i = s->i;
            } else if (!d->copyFrom(*s, pool)) {
                FAIL("");
            }
            break;
        }
        case OpAdd:
        case OpSub: {
            const bool add = op.opcode == OpAdd;
            const uint8_t k = op.kinds[0];
            const ValueCell* s = SOURCE(2);
            if (k >= KindBp && k <= KindIp) {
                if (!s->isInteger()) FAIL("");
                // SUB becomes the addition of the negated value, in unsigned arithmetic that
                // wraps: SUB SP, 5 at SP 20 adds 4294967291 and gives 15.
                const uint32_t delta =
                    add ? static_cast<uint32_t>(s->i) : 0u - static_cast<uint32_t>(s->i);
                if (k == KindIp) {
                    ip = static_cast<int32_t>(static_cast<uint32_t>(ip) + delta);
                    return StepJump;
                }
                int32_t& p = k == KindSp ? sp : bp;
                p = static_cast<int32_t>(static_cast<uint32_t>(p) + delta);
                if (!add && k == KindSp && sp < 0) FAIL("");
                break;
            }
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            // The OR equals CellInteger just when both cells are integers. Integer sums wrap
            // around: 2147483647 + 1 gives -2147483648.
            if ((d->type | s->type) == CellInteger) {
                const uint32_t a = static_cast<uint32_t>(d->i);
                const uint32_t b = static_cast<uint32_t>(s->i);
                d->i = static_cast<int32_t>(add ? a + b : a - b);
            } else if (d->isNumber() && s->isNumber()) {
                // Worked out before d changes type, since asFloat depends on the type and s may be
                // the same cell as d. One float operand is enough to make the result a float.
                const float r = add ? d->asFloat() + s->asFloat() : d->asFloat() - s->asFloat();
                d->type = CellFloat;
                d->f = r;
            } else {
                FAIL("");
            }
            break;
        }
        case OpMul: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            if ((d->type | s->type) == CellInteger) {
                // Multiplied as unsigned, since a signed product that overflows is undefined:
                // 65536 * 65536 gives 0.
                d->i =
                    static_cast<int32_t>(static_cast<uint32_t>(d->i) * static_cast<uint32_t>(s->i));
            } else if (d->isNumber() && s->isNumber()) {
                const float r = d->asFloat() * s->asFloat();
                d->type = CellFloat;
                d->f = r;
            } else {
                FAIL("");
            }
            break;
        }
        case OpDiv: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            // s->i is the divisor's bits, so one test stops both integer 0 and float 0.0. Integer
            // quotients round toward zero: -7 by 2 gives -3.
            if (!d->isNumber() || !s->isNumber() || s->i == 0) FAIL("");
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
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            if ((d->type | s->type) != CellInteger || s->i == 0) FAIL("");
            // In C++ the smallest integer % -1 is undefined, and dividing by -1 leaves no
            // remainder, so that divisor is answered without %. Otherwise the sign follows the
            // dividend: -7 by 3 leaves -1.
            d->i = s->i == -1 ? 0 : d->i % s->i;
            break;
        }
        case OpShl:
        case OpShr:
        case OpAnd: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            // Unlike OR and XOR, AND takes no floats. Shift counts keep their low five bits, since
            // C++ leaves a shift by 32 or more undefined: a count of 33 shifts by 1.
            if ((d->type | s->type) != CellInteger) FAIL("");
            if (op.opcode == OpShl) {
                d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) << (s->i & 31));
            } else if (op.opcode == OpShr) {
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
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            if (!d->isNumber() || !s->isNumber()) FAIL("");
            // Both values are read before d is made an integer, as s may be d itself. A float
            // takes part with its bits, and the result is an integer.
            const int32_t a = d->bits();
            const int32_t b = s->bits();
            d->type = CellInteger;
            switch (op.opcode) {
                case OpOr:
                    d->i = a | b;
                    break;
                case OpXor:
                    d->i = a ^ b;
                    break;
                case OpAndl:
                    // Truth values, not bits: 4 and 2 give 1 here, where a bitwise AND would give
                    // 0.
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
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            if (!d->isNumber() || !s->isNumber()) FAIL("");
            // Two integers stay integer. Otherwise the base becomes a float while the exponent is
            // passed as a cell, so floatPower can still see its type.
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
            if (!d) FAIL("");
            const ValueCell* s = SOURCE(2);
            if (!s->isNumber()) FAIL("");
            const float x = s->asFloat();
            d->setFloat(op.opcode == OpSin ? degreeSine(x) : degreeCosine(x));
            break;
        }
        case OpInt: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            if (d->type == CellFloat) {
                d->i = truncateToInt(d->f);
                d->type = CellInteger;
            } else if (d->type != CellInteger) {
                FAIL("INT transform error.");
            }
            break;
        }
        case OpFlt: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            if (d->type == CellInteger) {
                // A float holds 24 significant bits, so a large integer may be rounded: 16777217
                // becomes 16777216.
                d->f = static_cast<float>(d->i);
                d->type = CellFloat;
            } else if (d->type != CellFloat) {
                FAIL("FLT transform error.");
            }
            break;
        }
        case OpNeg: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            if (d->type == CellInteger) {
                d->i = static_cast<int32_t>(0u - static_cast<uint32_t>(d->i));
            } else if (d->type == CellFloat) {
                // Flips the float's sign bit through i, so 1.5 becomes -1.5 and 0.0 becomes -0.0.
                d->i = static_cast<int32_t>(static_cast<uint32_t>(d->i) ^ 0x80000000u);
            } else {
                FAIL("neg parameters error");
            }
            break;
        }
        case OpInv: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            if (d->type != CellInteger) FAIL("inv parameters error");
            d->i = ~d->i;
            break;
        }
        case OpNot: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            if (d->type != CellInteger) FAIL("not parameters error");
            d->i = d->i == 0;
            break;
        }
        case OpLge:
        case OpLgne: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            const ValueCell* a = SOURCE(2);
            const ValueCell* b = SOURCE(3);
            bool equal = false;
            // Mixed numbers are compared as floats, so integer 1 equals float 1.0 here, though JE
            // would not jump on them. Other mixed types are unequal, not a failure.
            if (a->type == b->type) {
                equal = sameTypeEqual(*a, *b);
            } else if (a->isNumber() && b->isNumber()) {
                equal = a->asFloat() == b->asFloat();
            }
            // LGNE turns the answer round: for unequal cells, false == false gives 1. d is written
            // last, since it may also be a or b.
            d->setInt(equal == (op.opcode == OpLge) ? 1 : 0);
            break;
        }
        case OpLgz:
        case OpLggz:
        case OpLggez:
        case OpLglz:
        case OpLglez: {
            static const char* const names[] = {"LGZ parameters error", "LGGZ parameters error",
                                                "LGGEZ parameters error", "LGLZ parameters error",
                                                "LGLEZ parameters error"};
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            // The index into names needs the five opcodes to be consecutive, in the order of the
            // list.
            if (!d->isNumber()) FAIL(names[op.opcode - OpLgz]);
            // A float is judged by its bits, whose top bit is the sign in both types: -0.5 is
            // 0xBF000000, negative as an integer.
            const int32_t v = d->bits();
            bool r = false;
            switch (op.opcode) {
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
                FAIL("datacpy parameters error");
            }
            // Taken out of the cells before copying, which may overwrite the operands themselves.
            // 64 bits keep to + count from overflowing near 2147483647.
            const int64_t to = t->i;
            const int64_t from = f->i;
            const int64_t count = c->i;
            // A range may end exactly at n. A count of 0 or less makes neither loop run, so
            // nothing is copied.
            if (to < 0 || from < 0 || to + count > n || from + count > n) {
                FAIL("Out of memory access");
            }
            // Overlapping ranges copy in the direction that reads each cell before it is
            // overwritten.
            if (to < from) {
                for (int64_t k = 0; k < count; ++k) {
                    if (!cells[to + k].copyFrom(cells[from + k], pool)) FAIL("");
                }
            } else if (to > from) {
                // Three cells from 4 to 5 go highest first: cell 6 into 7, then 5 into 6, then 4
                // into 5. Going upward would spread cell 4 over all three.
                for (int64_t k = count - 1; k >= 0; --k) {
                    if (!cells[to + k].copyFrom(cells[from + k], pool)) FAIL("");
                }
            }
            break;
        }

        // Strings.
        case OpStrlen: {
            // The string and memory cases share one form: find the target cell, then hand the
            // cells to a helper, whose message, if it returns one, is the failure. Their types are
            // not looked at here.
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrlen(*d, *SOURCE(2)));
            break;
        }
        case OpStrcat: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrcat(*d, *SOURCE(2)));
            break;
        }
        case OpStrrep: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrrep(pool, *d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpStrchr: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrchr(*d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpStrtoi: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrtoi(*d, *SOURCE(2)));
            break;
        }
        case OpStrtof: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrtof(*d, *SOURCE(2)));
            break;
        }
        case OpStrfri: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrfri(pool, *d, *SOURCE(2)));
            break;
        }
        case OpStrfrf: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrfrf(pool, *d, *SOURCE(2)));
            break;
        }
        case OpStrset: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrset(pool, *d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpStrfind: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrfind(*d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpStrcut: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrcut(*d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpStrtmem: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execStrtmem(*d));
            break;
        }
        case OpAsc: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execAsc(*d, *SOURCE(2)));
            break;
        }

        // Memory.
        case OpMembyte: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            // Just the first operand has to name a cell; the other two may be immediates, which
            // arrive as scratch cells.
            CHECK(execMembyte(*d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpMemset: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execMemset(pool, *d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpMemfind: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execMemfind(*d, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpMemlen: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            CHECK(execMemlen(*d, *SOURCE(2)));
            break;
        }
        case OpMemtrm: {
            // When no cell is named, the operand is read again as a value just to choose the
            // message; the instruction fails either way.
            ValueCell* m = TARGET(1);
            if (!m) {
                // The all-integer form and any other operand that names no cell.
                FAIL(SOURCE(1)->isMemory() ? "" : "memtrm parameters error.");
            }
            CHECK(execMemtrm(*m, *SOURCE(2), *SOURCE(3)));
            break;
        }
        case OpMemcat: {
            ValueCell* m = TARGET(1);
            if (!m) FAIL("");
            CHECK(execMemcat(pool, *m, *SOURCE(2)));
            break;
        }
        case OpMemtstr: {
            ValueCell* m = TARGET(1);
            if (!m) FAIL("");
            CHECK(execMemtstr(pool, *m));
            break;
        }

        // Control.
        case OpJmp: {
            const ValueCell* t = SOURCE(1);
            if (!t->isInteger()) FAIL("JMP parameters error");
            // The cast turns negatives into large values, so one comparison bounds both sides.
            // With codeSize 200, target 200 itself passes, while 201 and -1 fail.
            if (static_cast<uint32_t>(t->i) > codeSize) FAIL("JMP jump to invalid address");
            ip = t->i;
            return StepJump;
        }
        case OpJe:
        case OpJne: {
            const ValueCell* a = SOURCE(1);
            const ValueCell* b = SOURCE(2);
            const ValueCell* t = SOURCE(3);
            // The target's type is checked on both outcomes, its range just when the jump is
            // taken. With integer 1 and float 1.0 neither JE nor JNE jumps.
            if (!t->isInteger()) FAIL("");
            // Operands of different types never jump.
            if (a->type != b->type || sameTypeEqual(*a, *b) != (op.opcode == OpJe)) break;
            if (static_cast<uint32_t>(t->i) > codeSize) {
                FAIL(op.opcode == OpJe ? "JE jump to invalid address"
                                       : "JNE jump to invalid address");
            }
            ip = t->i;
            return StepJump;
        }
        case OpJge:
        case OpJle:
        case OpJg:
        case OpJl: {
            static const char* const typeErrors[] = {"JGE parameters error", "JLE parameters error",
                                                     "JG parameters error", "JL parameters error"};
            static const char* const rangeErrors[] = {
                "JGE jump to invalid address", "JLE jump to invalid address",
                "JG jump to invalid address", "JL jump to invalid address"};
            // Indexes both message lists, so the four opcodes must stay consecutive in this order.
            const int32_t which = op.opcode - OpJge;
            const ValueCell* a = SOURCE(1);
            const ValueCell* b = SOURCE(2);
            const ValueCell* t = SOURCE(3);
            if (!a->isNumber() || !b->isNumber() || !t->isInteger()) FAIL(typeErrors[which]);
            // Integers are compared as floats too: 16777217 and 16777216 become the same value, so
            // JGE jumps on them and JG does not. A NaN makes all four comparisons false.
            const float x = a->asFloat();
            const float y = b->asFloat();
            bool jump = false;
            switch (op.opcode) {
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
            if (static_cast<uint32_t>(t->i) > codeSize) FAIL(rangeErrors[which]);
            ip = t->i;
            return StepJump;
        }
        case OpCall: {
            const ValueCell* t = SOURCE(1);
            if (!t->isInteger()) FAIL("CALL parameters error");
            // The stack grows toward cell 0, so SP 0 leaves no room for the return address.
            if (sp <= 0) FAIL("CALL error");
            // Read before the push, since the operand may be the very cell that receives the
            // return address.
            const int32_t target = t->i;
            --sp;
            // ip is still this instruction's address, so a CALL at 40 with length 10 stores 50,
            // the instruction after it.
            cells[sp].setInt(ip + length);
            ip = target;
            return StepJump;
        }
        case OpRet: {
            // An empty stack, or the -1 marker under the first return address, ends the
            // thread.
            if (sp >= n) {
                ip = -1;
                return StepJump;
            }
            if (!cells[sp].isInteger()) FAIL("RET error");
            const int32_t target = cells[sp].i;
            // An integer needs no release, so the cell is left as it is. A return address taken
            // from the last cell, n - 1, ends the thread whatever its value, as SP is then n.
            ++sp;
            ip = sp < n && target != -1 ? target : -1;
            return StepJump;
        }
        case OpPush: {
            const ValueCell* s = SOURCE(1);
            if (sp < 1) FAIL("push error");
            // SP moves after the copy, so a failed copy leaves it unchanged, and a pushed SP is
            // the value from before the push.
            if (!cells[sp - 1].copyFrom(*s, pool)) FAIL("");
            --sp;
            break;
        }
        case OpPop: {
            if (sp >= n) FAIL("POP error");
            const uint8_t k = op.kinds[0];
            ValueCell& top = cells[sp];
            if (k == KindIp || k == KindBp) {
                if (!top.isInteger()) FAIL("POP error");
                const int32_t v = top.i;
                ++sp;
                if (k == KindBp) {
                    bp = v;
                    break;
                }
                ip = v;
                return StepJump;
            }
            if (k == KindSp) FAIL("POP error");
            // Found while SP still points at the top, so an operand that depends on SP means its
            // value before the pop.
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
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
            // Summed in 64 bits: SP 5 with a count of 2147483647 would overflow in 32. A count of
            // 0 passes and changes nothing.
            if (!c->isInteger() || c->i < 0 || int64_t{sp} + c->i > n) FAIL("POPN error");
            // Copied out because c may be one of the cells released below, and reading it there
            // would end the loop early.
            const int32_t count = c->i;
            for (int32_t k = 0; k < count; ++k) cells[sp + k].release();
            sp += count;
            break;
        }
        case OpAdr: {
            ValueCell* d = TARGET(1);
            if (!d) FAIL("");
            // ADR gives the index of the cell that operand 2 names, not its content, so the
            // address is worked out here from the operand's kind. Indexes are 64-bit to keep BP
            // minus an offset from overflowing; BP 100 with local 3 gives 97.
            const uint8_t k = op.kinds[1];
            const int32_t v = VALUE(2);
            int32_t inner = 0;
            int64_t index = 0;
            bool named = true;
            switch (k) {
                case KindLocal:
                    index = int64_t{bp} - v;
                    break;
                case KindGlobal:
                    index = v;
                    break;
                case KindLocalRegister:
                case KindGlobalRegister:
                    // The register holds the offset or the index. With 7 in it and BP 100, the
                    // local form gives 93, the global form 7.
                    if (!operandInteger(operandRegister(regs, v), inner)) FAIL("ADR error");
                    index = k == KindLocalRegister ? int64_t{bp} - inner : inner;
                    break;
                case KindLocalGlobal:
                case KindGlobalGlobal:
                    if (!operandInteger(operandCell(cells, n, v), inner)) FAIL("ADR error");
                    index = k == KindLocalGlobal ? int64_t{bp} - inner : inner;
                    break;
                case KindLocalLocal:
                case KindGlobalLocal:
                    // The inner cell is itself a local: v 3 at BP 100 reads cell 97, and a 5 found
                    // there gives 95 or 5.
                    if (!operandInteger(operandCell(cells, n, int64_t{bp} - v), inner)) {
                        FAIL("ADR error");
                    }
                    index = k == KindLocalLocal ? int64_t{bp} - inner : inner;
                    break;
                default:
                    named = false;  // any other form gives 0
                    break;
            }
            // Checked before d is written, so a failed ADR leaves the target as it was. Forms that
            // name no cell skip the check and store 0.
            if (named && (index < 0 || index >= n)) FAIL("ADR error");
            d->setInt(named ? static_cast<int32_t>(index) : 0);
            break;
        }
        case OpNop:
            break;
        case OpSignal: {
            const ValueCell* s = SOURCE(1);
            const ValueCell* v = SOURCE(2);
            // The unsigned comparison also turns away negative signal numbers. The value goes into
            // the machine's own table, not into the running thread's registers or cells.
            if (!s->isInteger() || !v->isInteger() ||
                static_cast<uint32_t>(s->i) >= vmSignalCount) {
                FAIL("SIGNAL ERROR");
            }
            vm.signals[s->i] = v->i;
            break;
        }
        default:
            FAIL("INVALID INSTR");
    }
    // The cases that break arrive here with ip still at op.ip; those that change ip return
    // StepJump themselves.
    return StepNext;
}
