/*
 * Runs a counting loop whose body opens with a test of a host function's answer. The entries'
 * shape, the registers and the local cells are checked once; each turn then pushes two arguments,
 * calls the host's short way, pops them and tests the answer, and while that test fails it steps
 * the counter and tests its bound. The stack pointer and the budget live in local copies, which
 * each exit hands back together with the entry to go on from. A block is charged before its
 * effects are written, so an exit leaves no entry half done.
 */
#include "script/machine/host_test_loop.h"

#include "script/machine/sign_test.h"

HostTestLoopExit runHostTestLoop(const HostTestLoopFrame& f, const MachineOp* x, bool unequal) {
    VirtualMachine& vm = *f.vm;
    ValueCell* const cells = f.cells;
    ValueCell* const regs = f.regs;
    int64_t left = f.left;
    int32_t sp = f.sp;
    const MachineOp* const jump = x[8].to;
    const MachineOp* const t = jump->to;
    const int32_t host = x[4].values[0];
    const HostTestLoopExit atTest{HostTestLoopAtTest, x, sp, left};
    // The compiler's registers (MOV R2, k; LGE R1, R1, R2) and POPN 2, a host with a short way
    // for the function the entry calls.
    if (vm.breakpoints.enabled || x[5].values[0] != 2 || x[6].values[0] != 2 ||
        x[6].kinds[1] != CellInteger || x[7].values[0] != 1 || x[7].values[1] != 1 ||
        x[7].values[2] != 2 ||
        static_cast<uint32_t>(host) >= static_cast<uint32_t>(vmAnswerHosts) ||
        !vm.hostAnswers[host].answer || vm.hosts[host].function != vm.hostAnswers[host].function) {
        return atTest;
    }
    ValueCell* const r = regs + x[0].values[0];
    ValueCell* const r2 = regs + x[2].values[0];
    ValueCell* const tr = regs + t[1].values[0];
    ValueCell* const tj = regs + t[2].values[0];
    ValueCell* const tk = regs + t[3].values[0];
    const int64_t first = f.bp - x[0].values[1];
    const int64_t second = f.bp - x[2].values[1];
    const int64_t stepIndex = f.bp - t->values[0];
    // The casts turn a negative index into a huge one: BP 2 with offset 5 gives -3, which fails
    // like an index past the end. Registers are checked once, since the turns below write nothing
    // but numbers to them.
    if (static_cast<uint64_t>(first) >= f.cellLimit ||
        static_cast<uint64_t>(second) >= f.cellLimit ||
        static_cast<uint64_t>(stepIndex) >= f.cellLimit ||
        (t->kinds[1] | t[2].kinds[1]) != CellInteger ||
        (r->type | r2->type | regs[1].type | regs[2].type | tr->type | tj->type | tk->type) >
            CellFloat) {
        return atTest;
    }
    const HostAnswer answer = vm.hostAnswers[host].answer;
    void* const user = vm.hosts[host].user;
    const int32_t k = x[6].values[1];
    const int32_t step = t->values[1];
    const int32_t bound = t[2].values[1];
    const uint32_t mask = signTestMask(t->handler - HandleFuseStepCompareSameLgz);
    ValueCell* const stepped = cells + stepIndex;
    const auto leave = [&](HostTestLoopWay way, const MachineOp* at) {
        return HostTestLoopExit{way, at, sp, left};
    };
    for (;;) {
        // The pushes, the second local read after the first push; everything is checked
        // before anything is written.
        if (sp < 2) return leave(HostTestLoopAtTest, x);
        ValueCell* const slot = cells + (sp - 1);
        ValueCell* const slot2 = cells + (sp - 2);
        if ((cells[first].type | cells[second].type | slot->type | slot2->type) > CellFloat) {
            return leave(HostTestLoopAtTest, x);
        }
        r->type = slot->type = cells[first].type;
        r->i = slot->i = cells[first].i;
        r2->type = slot2->type = cells[second].type;
        r2->i = slot2->i = cells[second].i;
        // SP moves before the call because args[0] is the last pushed: from SP 10 the arguments
        // are cells 9 and 8, and args starts at 8.
        sp -= 2;
        // The host's short way, then the POPN's block and the test.
        int32_t got = 0;
        if (!answer(cells + sp, static_cast<int64_t>(f.cellLimit) - sp, user, got)) {
            return leave(HostTestLoopCrash, x + 4);
        }
        regs[1].type = CellInteger;
        regs[1].i = got;
        // The room check comes before the charge, so a refused POPN leaves its block uncharged for
        // BLOCK.
        if (int64_t{sp} + 2 > static_cast<int64_t>(f.cellLimit) ||
            !chargeBlock(vm, *f.refill, left, x + 5)) {
            return leave(HostTestLoopBlock, x + 5);
        }
        cells[sp].type = cells[sp + 1].type = CellInteger;
        cells[sp].i = cells[sp + 1].i = 0;
        sp += 2;
        regs[2].type = CellInteger;
        regs[2].i = k;
        // With !=, an answer of 3 against k = 1 gives false != true, so the test holds.
        const bool holds = (got == k) != unequal;
        regs[1].i = holds ? 1 : 0;
        if (holds) return leave(HostTestLoopBlock, x + 9);
        // The lone JMP, then the step's block.
        if (!chargeBlock(vm, *f.refill, left, jump)) return leave(HostTestLoopBlock, jump);
        if (!chargeBlock(vm, *f.refill, left, t)) return leave(HostTestLoopBlock, t);
        // Looked at again each turn, as the pushes and the POPN's zeros may land on the counter's
        // cell.
        if (stepped->type != CellInteger) return leave(HostTestLoopAddress, t);
        const int32_t a =
            static_cast<int32_t>(static_cast<uint32_t>(stepped->i) + static_cast<uint32_t>(step));
        stepped->i = a;
        tr->type = CellInteger;
        tr->i = a;
        tj->type = CellInteger;
        tj->i = bound;
        const bool goesOn = signTestHolds(
            mask, static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(bound)));
        tk->type = CellInteger;
        tk->i = goesOn ? 1 : 0;
        if (!goesOn) return leave(HostTestLoopThrough, t + 6);
        // The next turn starts with x's block charged, as an exit at the test promises.
        if (!chargeBlock(vm, *f.refill, left, x)) return leave(HostTestLoopBlock, x);
    }
}
