// Decoding a program's code into its execution form: one entry per instruction, the handler
// for each chosen from the opcode and its operand kinds, constant jump targets resolved, block
// lengths counted from the back.

#include "script/machine/decoded_program.h"

#include <cstring>

#include "script/machine/bytecode_image.h"
#include "script/machine/opcodes.h"
#include "script/machine/virtual_machine.h"

namespace {

bool pointerOperandAllowed(uint8_t opcode) {
    return opcode == OpMov || opcode == OpAdd || opcode == OpSub || opcode == OpPush ||
           opcode == OpPop;
}

bool isPointerKind(uint8_t kind) {
    return kind >= KindBp && kind <= KindIp;
}

struct Operands {
    const MachineOp& op;
    bool reg(int k) const {
        return op.kinds[k] == KindRegister && static_cast<uint32_t>(op.values[k]) < vmRegisterCount;
    }
    bool number(int k) const { return op.kinds[k] <= KindFloat; }
    bool integer(int k) const { return op.kinds[k] == KindInteger; }
    bool local(int k) const { return op.kinds[k] == KindLocal; }
    bool global(int k) const { return op.kinds[k] == KindGlobal; }
    bool globalByRegister(int k) const {
        return op.kinds[k] == KindGlobalRegister &&
               static_cast<uint32_t>(op.values[k]) < vmRegisterCount;
    }
    bool is(int k, uint8_t kind) const { return op.kinds[k] == kind; }
};

// The handler of a two-operand arithmetic instruction with a register destination.
uint16_t arithmetic(const Operands& o, uint16_t rr, uint16_t rn) {
    if (!o.reg(0)) return HandleGeneric;
    if (o.reg(1) && rr != HandleGeneric) return rr;
    if (o.number(1) && rn != HandleGeneric) return rn;
    return HandleGeneric;
}

// The single handler of an entry whose fields are filled in (target resolved or -1).
uint16_t chooseHandler(const MachineOp& op) {
    const Operands o{op};
    const bool resolved = op.to != nullptr;
    switch (op.opcode) {
        case OpMov:
            if (o.reg(0)) {
                if (o.number(1)) return HandleMovRN;
                if (o.reg(1)) return HandleMovRR;
                if (o.local(1)) return HandleMovRL;
                if (o.global(1)) return HandleMovRG;
                if (o.globalByRegister(1)) return HandleMovRX;
            } else if (o.local(0)) {
                if (o.reg(1)) return HandleMovLR;
                if (o.number(1)) return HandleMovLN;
                if (o.local(1)) return HandleMovLL;
                if (o.globalByRegister(1)) return HandleMovLX;
            } else if (o.global(0)) {
                if (o.reg(1)) return HandleMovGR;
                if (o.number(1)) return HandleMovGN;
            } else if (o.globalByRegister(0)) {
                if (o.reg(1)) return HandleMovXR;
            } else if (o.is(0, KindBp) && o.is(1, KindSp)) {
                return HandleMovBpSp;
            } else if (o.is(0, KindSp) && o.is(1, KindBp)) {
                return HandleMovSpBp;
            }
            return HandleGeneric;
        case OpAdd:
            if (o.local(0) && o.number(1)) return HandleAddLN;
            if (o.is(0, KindSp) && o.integer(1)) return HandleAddSpN;
            return arithmetic(o, HandleAddRR, HandleAddRN);
        case OpSub:
            if (o.local(0) && o.number(1)) return HandleSubLN;
            if (o.is(0, KindSp) && o.integer(1)) return HandleSubSpN;
            return arithmetic(o, HandleSubRR, HandleSubRN);
        case OpMul:
            return arithmetic(o, HandleMulRR, HandleMulRN);
        case OpDiv:
            return arithmetic(o, HandleDivRR, HandleDivRN);
        case OpMod:
            return arithmetic(o, HandleModRR, HandleModRN);
        case OpAnd:
            return arithmetic(o, HandleAndRR, HandleAndRN);
        case OpShl:
            return arithmetic(o, HandleGeneric, HandleShlRN);
        case OpShr:
            return arithmetic(o, HandleGeneric, HandleShrRN);
        case OpAndl:
            return o.reg(0) && o.reg(1) ? HandleAndlRR : HandleGeneric;
        case OpOrl:
            return o.reg(0) && o.reg(1) ? HandleOrlRR : HandleGeneric;
        case OpNeg:
            return o.reg(0) ? HandleNegR : HandleGeneric;
        case OpLge:
        case OpLgne:
            if (!o.reg(0) || !o.reg(1) || !o.reg(2)) return HandleGeneric;
            return op.opcode == OpLge ? HandleLgeRRR : HandleLgneRRR;
        case OpLgz:
        case OpLggz:
        case OpLggez:
        case OpLglz:
        case OpLglez:
            if (!o.reg(0)) return HandleGeneric;
            return static_cast<uint16_t>(HandleLgz + (op.opcode - OpLgz));
        case OpJmp:
            return resolved ? HandleJmp : HandleGeneric;
        case OpJe:
        case OpJne:
            if (!resolved || !o.reg(0) || !o.integer(1)) return HandleGeneric;
            return op.opcode == OpJe ? HandleJeRN : HandleJneRN;
        case OpJl:
        case OpJle:
        case OpJg:
        case OpJge: {
            if (!resolved || !o.reg(0)) return HandleGeneric;
            const int32_t which = op.opcode == OpJl    ? 0
                                  : op.opcode == OpJle ? 1
                                  : op.opcode == OpJg  ? 2
                                                       : 3;
            if (o.reg(1)) return static_cast<uint16_t>(HandleJlRR + which);
            if (o.number(1)) return static_cast<uint16_t>(HandleJlRN + which);
            return HandleGeneric;
        }
        case OpCall:
            if (o.is(0, KindHost)) return HandleCallHost;
            return resolved ? HandleCall : HandleGeneric;
        case OpRet:
            return HandleRet;
        case OpPush:
            if (o.reg(0)) return HandlePushR;
            if (o.number(0)) return HandlePushN;
            if (o.is(0, KindBp)) return HandlePushBp;
            return HandleGeneric;
        case OpPop:
            if (o.reg(0)) return HandlePopR;
            if (o.is(0, KindBp)) return HandlePopBp;
            return HandleGeneric;
        case OpPopn:
            return o.integer(0) ? HandlePopnN : HandleGeneric;
        case OpWait:
            return HandleWait;
        case OpBpx:
            return HandleBpx;
        default:
            return HandleGeneric;
    }
}

// True when the block ends after this entry: it may jump, stop the run or hand control to the
// host, or it fails whatever the operands hold.
bool endsBlock(const MachineOp& op) {
    if (op.single == HandleInvalid || op.single == HandleBadPointer) return true;
    switch (op.opcode) {
        case OpJmp:
        case OpJe:
        case OpJne:
        case OpJge:
        case OpJle:
        case OpJg:
        case OpJl:
        case OpCall:
        case OpRet:
        case OpWait:
        case OpBpx:
            return true;
        case OpMov:
        case OpAdd:
        case OpSub:
        case OpPop:
            return op.kinds[0] == KindIp;
        default:
            return false;
    }
}

// ADD, SUB, MUL and MOD of two registers as 0 ... 3 (the order of the fused families), else -1.
int32_t operationIndex(uint16_t single) {
    switch (single) {
        case HandleAddRR:
            return 0;
        case HandleSubRR:
            return 1;
        case HandleMulRR:
            return 2;
        case HandleModRR:
            return 3;
        default:
            return -1;
    }
}

// The sign test (0 ... 4 for LGZ ... LGLEZ) of the condition run MOV Rj, number or LOCAL[m];
// MOV Rk, LOCAL[n]; SUB Rk, Rj; LGxx Rk; JE Rk, 0, target at op, else -1.
int32_t loadCompareTest(const MachineOp* op) {
    const MachineOp& a = op[0];
    if (a.rest < 5 || (a.single != HandleMovRN && a.single != HandleMovRL)) return -1;
    const int32_t j = a.values[0];
    const int32_t k = op[1].values[0];
    if (op[1].single != HandleMovRL || j == k || op[2].single != HandleSubRR ||
        op[2].values[0] != k || op[2].values[1] != j || op[3].single < HandleLgz ||
        op[3].single > HandleLglez || op[3].values[0] != k || op[4].single != HandleJeRN ||
        op[4].values[0] != k || op[4].values[1] != 0) {
        return -1;
    }
    return op[3].single - HandleLgz;
}

// True when op and the entry after it are MOV LOCAL[p], Rk; MOV Rk, LOCAL[p].
bool storeReload(const MachineOp* op, int32_t k) {
    return op[0].rest >= 2 && op[0].single == HandleMovLR && op[0].values[1] == k &&
           op[1].single == HandleMovRL && op[1].values[0] == k &&
           op[1].values[1] == op[0].values[0];
}

// Host calls, fused: two arguments pushed from locals, the call with the POPN that removes its
// arguments, and the POPN of a few numbers. True with the handler when one applies.
bool hostCallFusion(const MachineOp* op, uint16_t& handler) {
    const MachineOp& a = op[0];
    const auto fewCells = [](const MachineOp& popn) {
        return popn.single == HandlePopnN && popn.values[0] >= 0 && popn.values[0] <= 4;
    };
    if (a.rest >= 4 && a.single == HandleMovRL && op[1].single == HandlePushR &&
        op[1].values[0] == a.values[0] && op[2].single == HandleMovRL &&
        op[3].single == HandlePushR && op[3].values[0] == op[2].values[0]) {
        handler = HandleFuseLoadPushPair;
        // The whole test of a host's answer: the pair, the CALL that ends the block, and the
        // POPN's block opening with the test against a number.
        uint16_t after = 0;
        if (a.rest == 5 && op[4].single == HandleCallHost && hostCallFusion(op + 4, after) &&
            after != HandleFuseHostPopn) {
            handler = after == HandleFuseHostPopnEqualJump ? HandleFusePairHostEqualJump
                                                           : HandleFusePairHostUnequalJump;
        }
        return true;
    }
    // The CALL ends its block; the POPN begins the next one, which the fused entry charges.
    if (a.single == HandleCallHost && fewCells(op[1])) {
        // The compiler's test of the result against a number follows in the POPN's block.
        const MachineOp* test = op + 2;
        if (op[1].rest >= 4 && test[0].single == HandleMovRN &&
            (test[1].single == HandleLgeRRR || test[1].single == HandleLgneRRR) &&
            test[2].single == HandleJeRN && test[2].values[0] == test[1].values[0] &&
            test[2].values[1] == 0) {
            handler = test[1].single == HandleLgeRRR ? HandleFuseHostPopnEqualJump
                                                     : HandleFuseHostPopnUnequalJump;
            return true;
        }
        handler = HandleFuseHostPopn;
        return true;
    }
    // POPN 1; PUSH Rj has a fused entry of its own.
    if (fewCells(a) && !(a.values[0] == 1 && a.rest >= 2 && op[1].single == HandlePushR)) {
        handler = HandlePopnFew;
        return true;
    }
    return false;
}

// The fused handler that runs the entries from op on in one go, or op's single handler. A
// fused run never leaves its block, so a charged block always covers it; the instructions it
// covers are only ever ones that follow each other in the code.
uint16_t fusedHandler(const MachineOp* op) {
    const MachineOp& a = op[0];
    // A for loop's step and its condition: ADD LOCAL[n], number; MOV Rk, LOCAL[n]; then the
    // condition from a number.
    if (a.rest >= 7 && a.single == HandleAddLN && op[1].single == HandleMovRL &&
        op[1].values[1] == a.values[0] && op[2].single == HandleMovRN) {
        const int32_t test = loadCompareTest(op + 2);
        if (test >= 0 && op[3].values[1] == a.values[0]) {
            return static_cast<uint16_t>(HandleFuseStepCompareSameLgz + test);
        }
        if (test >= 0) return static_cast<uint16_t>(HandleFuseStepCompareLgz + test);
    }
    // a[i] < v as a condition: the index through the stack, the value, the indexed load and
    // the test with its jump.
    if (a.rest >= 8 && a.single == HandleMovRL && op[1].single == HandlePushR &&
        op[1].values[0] == a.values[0] && op[2].single == HandleMovRL &&
        op[2].values[0] == a.values[0] && op[3].single == HandlePopR &&
        op[3].values[0] != a.values[0] && op[4].single == HandleMovRX &&
        op[4].values[0] == op[3].values[0] && op[4].values[1] == op[3].values[0] &&
        op[5].single == HandleSubRR && op[5].values[0] == op[3].values[0] &&
        op[5].values[1] == a.values[0] && op[6].single >= HandleLgz &&
        op[6].single <= HandleLglez && op[6].values[0] == op[3].values[0] &&
        op[7].single == HandleJeRN && op[7].values[0] == op[3].values[0] &&
        op[7].values[1] == 0) {
        return static_cast<uint16_t>(HandleFuseIndexCompareLgz + (op[6].single - HandleLgz));
    }
    // if (a[i]): the index, the indexed load and the jump on it.
    if (a.rest >= 3 && a.single == HandleMovRL && op[1].single == HandleMovRX &&
        op[1].values[0] == a.values[0] && op[1].values[1] == a.values[0] &&
        op[2].single == HandleJeRN && op[2].values[0] == a.values[0]) {
        return HandleFuseIndexTest;
    }
    // a[i] = k or a[i] = x with i a local, then the JMP back to the loop's step.
    if (a.rest >= 7 && a.single == HandleMovRL && op[1].single == HandlePushR &&
        op[1].values[0] == a.values[0] &&
        (op[2].single == HandleMovRN || op[2].single == HandleMovRL) &&
        op[2].values[0] == a.values[0] && op[3].single == HandlePopR &&
        op[3].values[0] != a.values[0] && op[4].single == HandleMovXR &&
        op[4].values[0] == op[3].values[0] && op[4].values[1] == a.values[0] &&
        op[5].single == HandleMovRX && op[5].values[0] == op[3].values[0] &&
        op[5].values[1] == op[3].values[0] && op[6].single == HandleJmp) {
        return op[2].single == HandleMovRL ? HandleFuseIndexedStoreLLJump
                                           : HandleFuseIndexedStoreLNJump;
    }
    uint16_t host = 0;
    if (hostCallFusion(op, host)) return host;
    // Two register loads, the first from a number or a local, the second from a local, into
    // different registers, then an instruction on the second with the first.
    const bool loads =
        a.rest >= 3 &&
        (a.single == HandleMovRN || a.single == HandleMovRL || a.single == HandleMovRR) &&
        op[1].single == HandleMovRL && a.values[0] != op[1].values[0] &&
        op[2].values[0] == op[1].values[0] && op[2].values[1] == a.values[0];
    const bool fromNumber = a.single == HandleMovRN;
    if (loads && a.single != HandleMovRR && a.rest >= 5 && op[2].single == HandleSubRR &&
        op[3].single >= HandleLgz && op[3].single <= HandleLglez &&
        op[3].values[0] == op[1].values[0] && op[4].single == HandleJeRN &&
        op[4].values[0] == op[1].values[0] && op[4].values[1] == 0) {
        return static_cast<uint16_t>(
            (fromNumber ? HandleFuseLoadCompareNLgz : HandleFuseLoadCompareLLgz) +
            (op[3].single - HandleLgz));
    }
    if (loads) {
        const int32_t which = operationIndex(op[2].single);
        if (which >= 0 && a.rest >= 4 && op[3].single == HandlePushR &&
            op[3].values[0] == op[1].values[0]) {
            const uint16_t first = fromNumber                ? HandleFuseLoadOpPushNAdd
                                   : a.single == HandleMovRL ? HandleFuseLoadOpPushLAdd
                                                             : HandleFuseLoadOpPushRAdd;
            return static_cast<uint16_t>(first + which);
        }
        // x = x + y stored back to the local it read, then a condition on it in the same two
        // registers.
        if (which == 0 && a.single != HandleMovRR && a.rest >= 10 &&
            storeReload(op + 3, op[1].values[0]) && op[3].values[0] == op[1].values[1] &&
            op[5].single == HandleMovRN && op[6].values[1] == op[1].values[1] &&
            op[5].values[0] == a.values[0] && op[6].values[0] == op[1].values[0]) {
            const int32_t test = loadCompareTest(op + 5);
            if (test >= 0) {
                const uint16_t first =
                    fromNumber ? HandleFuseStrideCompareNLgz : HandleFuseStrideCompareLLgz;
                return static_cast<uint16_t>(first + test);
            }
        }
        if (which >= 0 && a.rest >= 5 && storeReload(op + 3, op[1].values[0])) {
            const uint16_t first = fromNumber                ? HandleFuseLoadOpStoreNAdd
                                   : a.single == HandleMovRL ? HandleFuseLoadOpStoreLAdd
                                                             : HandleFuseLoadOpStoreRAdd;
            return static_cast<uint16_t>(first + which);
        }
        if (which >= 0) {
            const uint16_t first = fromNumber                ? HandleFuseLoadOpNAdd
                                   : a.single == HandleMovRL ? HandleFuseLoadOpLAdd
                                                             : HandleFuseLoadOpRAdd;
            return static_cast<uint16_t>(first + which);
        }
    }
    // MOV Rj, Rk; POP Rk; OP Rk, Rj: the left operand comes back from the stack.
    if (a.rest >= 3 && a.single == HandleMovRR && op[1].single == HandlePopR &&
        op[1].values[0] == a.values[1] && a.values[0] != a.values[1] &&
        op[2].values[0] == a.values[1] && op[2].values[1] == a.values[0]) {
        const int32_t which = operationIndex(op[2].single);
        // Then MOV Rj, number; OP2 Rk, Rj.
        if (which >= 0 && a.rest >= 5 && op[3].single == HandleMovRN &&
            op[3].values[0] == a.values[0] && op[4].values[0] == a.values[1] &&
            op[4].values[1] == a.values[0]) {
            const int32_t then = operationIndex(op[4].single);
            if (then >= 0) {
                return static_cast<uint16_t>(HandleFusePopNumberAddAdd + 4 * which + then);
            }
        }
        if (which >= 0) return static_cast<uint16_t>(HandleFusePopOpAdd + which);
    }
    // MOV Rj, number; OP Rk, Rj.
    if (a.rest >= 2 && a.single == HandleMovRN && op[1].values[1] == a.values[0] &&
        op[1].values[0] != a.values[0]) {
        const int32_t which = operationIndex(op[1].single);
        if (which >= 0) return static_cast<uint16_t>(HandleFuseNumberOpAdd + which);
        if (op[1].single == HandleDivRR) return HandleFuseNumberOpDiv;
    }
    // The indexed store: the index through the stack, the value, the store and its reload.
    if (a.rest >= 6 && (a.single == HandleMovRL || a.single == HandleMovRN) &&
        op[1].single == HandlePushR && op[1].values[0] == a.values[0] &&
        (op[2].single == HandleMovRN || op[2].single == HandleMovRL) &&
        op[2].values[0] == a.values[0] && op[3].single == HandlePopR &&
        op[3].values[0] != a.values[0] && op[4].single == HandleMovXR &&
        op[4].values[0] == op[3].values[0] && op[4].values[1] == a.values[0] &&
        op[5].single == HandleMovRX && op[5].values[0] == op[3].values[0] &&
        op[5].values[1] == op[3].values[0]) {
        const bool indexFromLocal = a.single == HandleMovRL;
        const bool valueFromLocal = op[2].single == HandleMovRL;
        return indexFromLocal
                   ? (valueFromLocal ? HandleFuseIndexedStoreLL : HandleFuseIndexedStoreLN)
                   : (valueFromLocal ? HandleFuseIndexedStoreNL : HandleFuseIndexedStoreNN);
    }
    if (a.rest >= 3 && a.single == HandlePushR && op[2].single == HandlePopR &&
        op[1].values[0] == a.values[0] && op[2].values[0] != a.values[0]) {
        if (op[1].single == HandleMovRN) return HandleFusePushLoadPopN;
        if (op[1].single == HandleMovRL) return HandleFusePushLoadPopL;
    }
    if (a.rest >= 3 && a.single == HandleSubRR && op[1].single >= HandleLgz &&
        op[1].single <= HandleLglez && op[2].single == HandleJeRN) {
        const MachineOp& test = op[1];
        const MachineOp& jump = op[2];
        if (test.values[0] == a.values[0] && jump.values[0] == a.values[0] && jump.values[1] == 0) {
            return static_cast<uint16_t>(HandleFuseCompareLgz + (test.single - HandleLgz));
        }
    }
    // MOV Rm, number before an equality test and its jump (x == 1, the compiler's way).
    if (a.rest >= 3 && a.single == HandleMovRN &&
        (op[1].single == HandleLgeRRR || op[1].single == HandleLgneRRR) &&
        op[2].single == HandleJeRN && op[2].values[0] == op[1].values[0] && op[2].values[1] == 0) {
        return op[1].single == HandleLgeRRR ? HandleFuseNumberEqualJump
                                            : HandleFuseNumberUnequalJump;
    }
    if (a.rest < 2) return a.single;
    const MachineOp& b = op[1];
    // An equality test and the jump on its outcome.
    if ((a.single == HandleLgeRRR || a.single == HandleLgneRRR) && b.single == HandleJeRN &&
        b.values[0] == a.values[0] && b.values[1] == 0) {
        return a.single == HandleLgeRRR ? HandleFuseEqualJump : HandleFuseUnequalJump;
    }
    // Calls and frames: the first instruction runs here, the second as its own handler.
    if (a.single == HandlePushR && b.single == HandleCall) return HandleFusePushCall;
    if (a.single == HandleMovRL && b.single == HandlePushR && b.values[0] == a.values[0]) {
        return HandleFuseLoadPush;
    }
    if (a.single == HandlePopnN && a.values[0] == 1 && b.single == HandlePushR) {
        return HandleFusePopnPush;
    }
    if (a.single == HandlePushBp && b.single == HandleMovBpSp) return HandleFuseFrame;
    if (a.single == HandlePopBp && b.single == HandleRet) return HandleFusePopBpRet;
    if (b.single == HandleMovRL) {
        if (a.single == HandleMovRN) return HandleFuseLoadNL;
        if (a.single == HandleMovRL) return HandleFuseLoadLL;
    }
    if (a.single == HandleMovLR && b.single == HandleMovRL && a.values[0] == b.values[1] &&
        a.values[1] == b.values[0]) {
        return HandleFuseStoreReload;
    }
    if (a.single == HandleMovXR && b.single == HandleMovRX && a.values[0] == b.values[1]) {
        return HandleFuseStoreReloadX;
    }
    if (a.single == HandleAddLN && b.single == HandleMovRL && a.values[0] == b.values[1]) {
        return HandleFuseStepReload;
    }
    if (a.single == HandleSubLN && b.single == HandleMovRL && a.values[0] == b.values[1]) {
        return HandleFuseStepDownReload;
    }
    return a.single;
}

// The loop handler for a store entry (FuseIndexedStore..Jump) whose JMP goes to a step entry
// of the loop's step and condition whose JE falls back into that store, else op's handler.
uint16_t storeLoopHandler(const MachineOp* op) {
    const uint16_t h = op->handler;
    if (h != HandleFuseIndexedStoreLNJump && h != HandleFuseIndexedStoreLLJump) return h;
    const MachineOp* const step = op[6].to;
    if (!step) return h;
    const uint16_t sh = step->handler;
    uint16_t loop = 0;
    int32_t length = 0;
    if (sh >= HandleFuseStepCompareSameLgz && sh <= HandleFuseStepCompareSameLglez) {
        loop = HandleFuseStoreLoopNSame;
        length = 7;
    } else if (sh >= HandleFuseStrideCompareNLgz && sh <= HandleFuseStrideCompareNLglez) {
        loop = HandleFuseStoreLoopNStrideN;
        length = 10;
    } else if (sh >= HandleFuseStrideCompareLLgz && sh <= HandleFuseStrideCompareLLglez) {
        loop = HandleFuseStoreLoopNStrideL;
        length = 10;
    } else {
        return h;
    }
    // The step's block is exactly its fused run, and its JE's way on is the store.
    if (step->rest != length || step + length != op || !step[length - 1].to) return h;
    if (h == HandleFuseIndexedStoreLLJump) loop = static_cast<uint16_t>(loop + 3);
    return loop;
}

// The loop handler for a host test (FusePairHost...Jump) whose jump goes to a lone JMP to the
// loop's step and condition (FuseStepCompareSame...) whose JE falls back into the test, else
// op's handler.
uint16_t hostTestLoopHandler(const MachineOp* op) {
    const uint16_t h = op->handler;
    if (h != HandleFusePairHostEqualJump && h != HandleFusePairHostUnequalJump) return h;
    const MachineOp* const jump = op[8].to;
    if (!jump || jump->handler != HandleJmp || !jump->to) return h;
    const MachineOp* const step = jump->to;
    if (step->handler < HandleFuseStepCompareSameLgz ||
        step->handler > HandleFuseStepCompareSameLglez || step->rest != 7 || step + 7 != op ||
        !step[6].to) {
        return h;
    }
    return h == HandleFusePairHostEqualJump ? HandleFusePairHostEqualLoop
                                            : HandleFusePairHostUnequalLoop;
}

// Byte offset of the entry after one at ip along the code.
uint32_t nextOffset(const uint8_t* code, uint32_t codeSize, uint32_t ip) {
    const int32_t length = instructionLength(code[ip]);
    if (length == 0 || ip + static_cast<uint32_t>(length) > codeSize) {
        // An instruction that is none: the following bytes are read as the next one.
        return codeSize - ip < 4 ? codeSize : ip + 4;
    }
    return ip + static_cast<uint32_t>(length);
}

}  // namespace

void decodeMachineOp(const uint8_t* code, uint32_t codeSize, uint32_t ip, MachineOp& out) {
    out = MachineOp{};
    out.ip = static_cast<int32_t>(ip);
    out.rest = 1;
    out.opcode = code[ip];
    const int32_t count = opcodeOperandCount(out.opcode);
    const uint32_t length = count < 0 ? 0 : 4u + 4u * static_cast<uint32_t>(count);
    if (count < 0 || ip + length > codeSize) {
        out.next = static_cast<int32_t>(nextOffset(code, codeSize, ip));
        out.handler = out.single = HandleInvalid;
        return;
    }
    for (int32_t k = 0; k < 3; ++k) out.kinds[k] = code[ip + 1 + k];
    for (int32_t k = 0; k < count; ++k) {
        out.values[k] = static_cast<int32_t>(readImageU32(code + ip + 4 + 4 * k));
    }
    out.next = static_cast<int32_t>(ip + length);
    if (isPointerKind(out.kinds[0]) && !pointerOperandAllowed(out.opcode)) {
        out.handler = out.single = HandleBadPointer;
        return;
    }
    out.handler = out.single = chooseHandler(out);
}

int32_t DecodedProgram::countEntries(const uint8_t* code, uint32_t codeSize) {
    int32_t entries = 0;
    for (uint32_t ip = 0; ip < codeSize; ip = nextOffset(code, codeSize, ip)) ++entries;
    return entries;
}

uint64_t DecodedProgram::bytesFor(int32_t entries, uint32_t codeSize) {
    return uint64_t{sizeof(MachineOp)} * (uint64_t(entries) + 1) +
           uint64_t{sizeof(int32_t)} * codeSize;
}

bool DecodedProgram::build(MemoryPool* pool, const uint8_t* code, uint32_t size) {
    *this = DecodedProgram{};
    const int32_t entries = countEntries(code, size);
    const uint64_t opBytes = uint64_t{sizeof(MachineOp)} * (uint64_t(entries) + 1);
    const uint64_t indexBytes = uint64_t{sizeof(int32_t)} * size;
    // Asked before each block, so that a pool too small is never driven into its callback.
    if (opBytes <= UINT32_MAX - 64 && poolCanGive(*pool, opBytes)) {
        ops = static_cast<MachineOp*>(pool->allocate(static_cast<uint32_t>(opBytes)));
    }
    if (ops && size > 0 && indexBytes <= UINT32_MAX - 64 && poolCanGive(*pool, indexBytes)) {
        entryAt = static_cast<int32_t*>(pool->allocate(static_cast<uint32_t>(indexBytes)));
    }
    if (!ops || (size > 0 && !entryAt)) {
        release(pool);
        return false;
    }
    count = entries;
    codeSize = static_cast<int32_t>(size);
    for (uint32_t b = 0; b < size; ++b) entryAt[b] = -1;

    int32_t e = 0;
    for (uint32_t ip = 0; ip < size; ip = static_cast<uint32_t>(ops[e - 1].next)) {
        decodeMachineOp(code, size, ip, ops[e]);
        entryAt[ip] = e;
        ++e;
    }
    MachineOp& end = ops[count];
    end = MachineOp{};
    end.handler = end.single = HandleEnd;
    end.ip = end.next = codeSize;

    // Constant targets become entries: the end of the code is the End entry, an offset inside
    // an instruction stays for the loop to decode when it gets there.
    for (int32_t k = 0; k < count; ++k) {
        MachineOp& op = ops[k];
        if (op.single == HandleInvalid || op.single == HandleBadPointer) continue;
        int32_t position = -1;
        if (op.opcode == OpJmp || op.opcode == OpCall) position = 0;
        if (op.opcode >= OpJe && op.opcode <= OpJl) position = 2;
        if (position < 0 || op.kinds[position] != KindInteger) continue;
        const int32_t t = op.values[position];
        if (t == codeSize) {
            op.to = ops + count;
        } else if (t >= 0 && t < codeSize) {
            if (entryAt[t] >= 0) op.to = ops + entryAt[t];
        }
        if (op.to) op.handler = op.single = chooseHandler(op);
    }

    end.rest = 0;
    for (int32_t k = count - 1; k >= 0; --k) {
        ops[k].rest = endsBlock(ops[k]) ? 1 : ops[k + 1].rest + 1;
    }
    for (int32_t k = 0; k < count; ++k) ops[k].handler = fusedHandler(ops + k);
    for (int32_t k = 0; k < count; ++k) {
        ops[k].handler = hostTestLoopHandler(ops + k);
        ops[k].handler = storeLoopHandler(ops + k);
    }
    return true;
}

void DecodedProgram::release(MemoryPool* pool) {
    if (ops) pool->free(ops);
    if (entryAt) pool->free(entryAt);
    *this = DecodedProgram{};
}
