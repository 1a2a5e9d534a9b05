// The dispatch loop's own paths: a budget that ends inside a fused run or a charged block stops
// at the same instruction as one step at a time does, a jump into the middle of an instruction
// runs the bytes found there, and the decoded entries cover the code exactly.

#include "script/machine/decoded_program.h"

#include "vm_test_support.h"

namespace {

using Dispatch = MachineFixture;

// The loop condition of compiled code (loads, subtract, sign test, branch), fused into one
// handler, then a step and reload and a jump back.
const char* const compiledLoop =
    "PUSH BP\nMOV BP,SP\nSUB SP,1\nMOV LOCAL[1],0\n"
    "TOP:\nMOV R2,3\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLZ R1\nJE R1,0,DONE\n"
    "ADD LOCAL[1],1\nMOV R1,LOCAL[1]\nJMP TOP\nDONE:\nMOV SP,BP\nPOP BP";

TEST_F(Dispatch, EveryBudgetStopsWhereSingleStepsStop) {
    // The offsets one step at a time goes through, from a first run with budget 1 each.
    ASSERT_TRUE(loadMain(compiledLoop));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    std::vector<int32_t> offsets;
    int32_t result = RunBudget;
    while ((result = vm.run(1)) == RunBudget) offsets.push_back(vm.threads[0].ip);
    ASSERT_EQ(result, RunEnded);
    ASSERT_GT(offsets.size(), 30u);
    for (size_t budget = 1; budget <= offsets.size(); ++budget) {
        vm.stop(0);
        ASSERT_TRUE(vm.start(0, "MAIN"));
        ASSERT_EQ(vm.run(static_cast<int32_t>(budget)), RunBudget) << budget;
        EXPECT_EQ(vm.threads[0].ip, offsets[budget - 1]) << "budget " << budget;
        EXPECT_EQ(vm.run(-1), RunEnded);
        EXPECT_EQ(reg(1), "int 0") << "budget " << budget;
        EXPECT_EQ(reg(2), "int 3");
    }
}

// Loops as the compiler writes them, each run fused in a charged block: a strided loop with an
// indexed store (the sieve's), an expression with pushed operands stored back (x = x + a % b *
// c % 7), and an indexed comparison in a condition (while (a[i] < v) i++).
const char* const fusedLoops[] = {
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV LOCAL[1],2\nMOV LOCAL[2],1\nJMP TEST\n"
    "STEP:\nMOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nADD R1,R2\nMOV LOCAL[1],R1\nMOV R1,LOCAL[1]\n"
    "TEST:\nMOV R2,7\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLEZ R1\nJE R1,0,DONE\n"
    "MOV R2,LOCAL[1]\nPUSH R2\nMOV R2,5\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]\n"
    "JMP STEP\nDONE:\nMOV SP,BP\nPOP BP",
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV LOCAL[1],0\nMOV LOCAL[2],0\nJMP TEST\n"
    "STEP:\nADD LOCAL[1],1\nMOV R1,LOCAL[1]\n"
    "TEST:\nMOV R2,4\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLZ R1\nJE R1,0,DONE\n"
    "MOV R2,3\nMOV R1,LOCAL[1]\nMOD R1,R2\nPUSH R1\nMOV R2,3\nMOV R1,LOCAL[1]\nMOD R1,R2\n"
    "MOV R2,R1\nPOP R1\nMUL R1,R2\nMOV R2,7\nMOD R1,R2\n"
    "MOV R2,R1\nMOV R1,LOCAL[2]\nADD R1,R2\nMOV LOCAL[2],R1\nMOV R1,LOCAL[2]\n"
    "JMP STEP\nDONE:\nMOV GLOBAL[0],LOCAL[2]\nMOV SP,BP\nPOP BP",
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV GLOBAL[3],9\nMOV LOCAL[1],0\nMOV LOCAL[2],5\n"
    "TOP:\nMOV R2,LOCAL[1]\nPUSH R2\nMOV R2,LOCAL[2]\nPOP R1\nMOV R1,GLOBAL[R1]\n"
    "SUB R1,R2\nLGLZ R1\nJE R1,0,DONE\nADD LOCAL[1],1\nMOV R1,LOCAL[1]\nJMP TOP\n"
    "DONE:\nMOV GLOBAL[1],LOCAL[1]\nMOV SP,BP\nPOP BP",
    // for (j = 1; j <= 7; j = j + 2) a[j] = x: the store of a local and its JMP back.
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV LOCAL[1],1\nMOV LOCAL[2],4\nJMP TEST\n"
    "STEP:\nMOV R2,2\nMOV R1,LOCAL[1]\nADD R1,R2\nMOV LOCAL[1],R1\nMOV R1,LOCAL[1]\n"
    "TEST:\nMOV R2,7\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLEZ R1\nJE R1,0,DONE\n"
    "MOV R2,LOCAL[1]\nPUSH R2\nMOV R2,LOCAL[2]\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]\n"
    "JMP STEP\nDONE:\nMOV SP,BP\nPOP BP",
    // for (i = 1; i <= 6; i++) a[i] = 3.
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV LOCAL[1],1\nJMP TEST\n"
    "STEP:\nADD LOCAL[1],1\nMOV R1,LOCAL[1]\n"
    "TEST:\nMOV R2,6\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLEZ R1\nJE R1,0,DONE\n"
    "MOV R2,LOCAL[1]\nPUSH R2\nMOV R2,3\nPOP R1\nMOV GLOBAL[R1],R2\nMOV R1,GLOBAL[R1]\n"
    "JMP STEP\nDONE:\nMOV SP,BP\nPOP BP",
    // for (i = 0; i < 6; i++) { if (SUM(i, 3) == 7) g = i; }: the host's test in the loop,
    // its jump onto the lone JMP back to the step.
    "PUSH BP\nMOV BP,SP\nSUB SP,2\nMOV LOCAL[1],0\nMOV LOCAL[2],3\nJMP TEST\n"
    "STEP:\nADD LOCAL[1],1\nMOV R1,LOCAL[1]\n"
    "TEST:\nMOV R2,6\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLZ R1\nJE R1,0,DONE\n"
    "MOV R1,LOCAL[1]\nPUSH R1\nMOV R1,LOCAL[2]\nPUSH R1\nCALL $SUM\nPOPN 2\nMOV R2,7\n"
    "LGE R1,R1,R2\nJE R1,0,SKIP\nMOV GLOBAL[0],LOCAL[1]\nSKIP:\nJMP STEP\n"
    "DONE:\nMOV SP,BP\nPOP BP",
};

// SUM(a, b) with its short way, for the loops that test a host's answer.
int32_t hostSum(VirtualMachine& vm, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!vm.argumentInt(0, a) || !vm.argumentInt(1, b)) return 0;
    vm.setResult(a + b);
    return 1;
}
bool answerSum(const ValueCell* args, int64_t count, void*, int32_t& answer) {
    if (count < 2 || !args[0].isInteger() || !args[1].isInteger()) return false;
    answer = args[0].i + args[1].i;
    return true;
}
void registerSum(VirtualMachine& vm) {
    vm.registerAnswerHost("sum", hostSum, answerSum, nullptr);
}

TEST_F(Dispatch, EveryBudgetStopsFusedLoopsWhereSingleStepsStop) {
    for (const char* loop : fusedLoops) {
        ASSERT_TRUE(loadMain(loop)) << loop;
        registerSum(vm);
        ASSERT_TRUE(vm.start(0, "MAIN"));
        std::vector<int32_t> offsets;
        int32_t result = RunBudget;
        while ((result = vm.run(1)) == RunBudget) offsets.push_back(vm.threads[0].ip);
        ASSERT_EQ(result, RunEnded) << loop;
        std::string expected;
        for (int32_t k = 0; k < vmRegisterCount; ++k) expected += reg(k) + " ";
        for (int32_t g = 0; g < 8; ++g) expected += global(g) + " ";
        for (size_t budget = 1; budget <= offsets.size(); ++budget) {
            vm.stop(0);
            ASSERT_TRUE(vm.start(0, "MAIN"));
            ASSERT_EQ(vm.run(static_cast<int32_t>(budget)), RunBudget) << budget << "\n" << loop;
            EXPECT_EQ(vm.threads[0].ip, offsets[budget - 1]) << "budget " << budget << "\n" << loop;
            EXPECT_EQ(vm.run(-1), RunEnded);
            std::string state;
            for (int32_t k = 0; k < vmRegisterCount; ++k) state += reg(k) + " ";
            for (int32_t g = 0; g < 8; ++g) state += global(g) + " ";
            EXPECT_EQ(state, expected) << "budget " << budget << "\n" << loop;
        }
        // The runs are fused: the loop's entries do not all run on their own.
        int32_t fused = 0;
        for (int32_t e = 0; e < vm.program.count; ++e) {
            if (vm.program.ops[e].handler != vm.program.ops[e].single) ++fused;
        }
        EXPECT_GE(fused, 3) << loop;
        vm.release();
    }
}

TEST_F(Dispatch, AJumpIntoAnInstructionRunsTheBytesThere) {
    // MOV R1,63 is 12 bytes at 8; its last four bytes (63, 0, 0, 0) read as a NOP at 16.
    ASSERT_TRUE(load(".STACK 8\nEXPORT FUNCTION MAIN:\nJMP 16\nMOV R1,63\nMOV R3,5\nRET\n"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(2), RunBudget);
    EXPECT_EQ(vm.threads[0].ip, 20);  // past the NOP, back on the instructions
    EXPECT_EQ(vm.run(1), RunBudget);
    EXPECT_EQ(reg(3), "int 5");
    EXPECT_EQ(reg(1), "int 0");
    EXPECT_EQ(vm.run(-1), RunEnded);
}

TEST_F(Dispatch, EntriesFollowTheInstructionsToTheEnd) {
    ASSERT_TRUE(loadMain(compiledLoop));
    const DecodedProgram& program = vm.program;
    ASSERT_GT(program.count, 0);
    int32_t expected = 0;
    for (int32_t e = 0; e < program.count; ++e) {
        const MachineOp& op = program.ops[e];
        EXPECT_EQ(op.ip, expected);
        EXPECT_EQ(program.entryAt[op.ip], e);
        EXPECT_GE(op.rest, 1);
        expected = op.next;
    }
    EXPECT_EQ(expected, vm.codeSize);
    EXPECT_EQ(program.ops[program.count].handler, HandleEnd);
    // The loop condition runs as one fused handler.
    const MachineOp& condition = program.ops[4];
    EXPECT_EQ(condition.single, HandleMovRN);
    EXPECT_NE(condition.handler, condition.single);
}

// A tick of a lone thread goes on from slice to slice inside one run (and charges a block that
// runs over a slice's end into the next slice at once). Each slice must still be charged and
// end where a run of 64 ends: with blocks longer than a slice, and with an error just before,
// at or just after a slice's end. The tick played as separate runs of 64 is the measure.
// A machine of its own for the tick tests: a pool, SUM registered, thread 0 started at MAIN.
struct TickMachine {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    VirtualMachine vm;
    bool load(const std::vector<uint8_t>& image) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        if (!vm.load(&pool, image.data(), static_cast<uint32_t>(image.size()))) return false;
        registerSum(vm);
        return vm.start(0, "MAIN");
    }
};

// One tick's budget played as separate runs of 64 on a lone thread: what they charged.
int32_t runTickAsSlices(VirtualMachine& vm) {
    int32_t charged = 0;
    VmThread& th = vm.threads[0];
    for (int32_t budget = vmTickBudget; budget > 0 && th.active && !vm.halted;
         budget -= vmTickSlice) {
        const int32_t result = vm.run(vmTickSlice);
        if (result == RunHalted || result == RunSleeping) break;
        charged += vmTickSlice;
    }
    return charged;
}

TEST(DispatchTicks, ALoneThreadRunsOnThroughItsSlicesAsSeparateRuns) {
    const auto state = [](const TickMachine& m) {
        const VmThread& th = m.vm.threads[0];
        return "IP " + std::to_string(th.ip) + " active " + std::to_string(th.active) + " halted " +
               std::to_string(m.vm.halted) + " R1 " + cellText(th.registers[1]) + " R3 " +
               cellText(th.registers[3]);
    };
    for (int32_t adds = 0; adds <= 200; ++adds) {
        for (const char* failing : {"", "DIV R2,0\n"}) {
            std::string text = ".STACK 8\n.THREAD 1\nEXPORT FUNCTION MAIN:\nTOP:\n";
            for (int32_t k = 0; k < adds; ++k) text += "ADD R1,1\n";
            text += std::string(failing) + "ADD R3,1\nJMP TOP\n";
            const std::vector<uint8_t> image = assembleText(text);
            ASSERT_FALSE(image.empty());
            TickMachine ticked;
            TickMachine sliced;
            ASSERT_TRUE(ticked.load(image));
            ASSERT_TRUE(sliced.load(image));
            for (int32_t second = 0; second < 3; ++second) {
                ticked.vm.tick(50);
                const int32_t charged = runTickAsSlices(sliced.vm);
                ASSERT_EQ(state(ticked), state(sliced)) << adds << " " << failing;
                ASSERT_EQ(ticked.vm.lastTickCharged, charged) << adds << " " << failing;
                ASSERT_EQ(ticked.vm.sliceRefills, 0);
            }
            ticked.vm.release();
            sliced.vm.release();
        }
    }
}

// The same with loops the dispatch runs whole, turn after turn, in one handler (an indexed
// store as the body, a host's test whose jump goes back to the step): a tick that runs them
// through slice after slice ends each slice where a run of 64 ends.
TEST(DispatchTicks, LoopsRunWholeEndEachSliceAsSeparateRuns) {
    const auto state = [](const TickMachine& m) {
        const VmThread& th = m.vm.threads[0];
        std::string s = "IP " + std::to_string(th.ip) + " SP " + std::to_string(th.sp);
        for (int32_t r = 0; r < 4; ++r)
            s += " R" + std::to_string(r) + " " + cellText(th.registers[r]);
        for (int32_t g = 0; g < 8; ++g) s += " " + cellText(m.vm.cells[g]);
        return s;
    };
    int32_t loopsFound = 0;
    for (const char* loop : fusedLoops) {
        for (int32_t pad = 0; pad < 70; pad += 3) {
            // The loop again and again, after pad instructions that move where slices end.
            std::string text = ".GLOBAL 8\n.STACK 32\n.THREAD 1\nEXPORT FUNCTION MAIN:\nAGAIN:\n";
            for (int32_t k = 0; k < pad; ++k) text += "ADD R3,1\n";
            text += std::string(loop) + "\nJMP AGAIN\n";
            const std::vector<uint8_t> image = assembleText(text);
            ASSERT_FALSE(image.empty()) << text;
            TickMachine ticked;
            TickMachine sliced;
            ASSERT_TRUE(ticked.load(image));
            ASSERT_TRUE(sliced.load(image));
            for (int32_t e = 0; e < ticked.vm.program.count; ++e) {
                const uint16_t h = ticked.vm.program.ops[e].handler;
                loopsFound += (h >= HandleFuseStoreLoopNSame && h <= HandleFuseStoreLoopLStrideL) ||
                              h == HandleFusePairHostEqualLoop ||
                              h == HandleFusePairHostUnequalLoop;
            }
            for (int32_t second = 0; second < 3; ++second) {
                ticked.vm.tick(50);
                const int32_t charged = runTickAsSlices(sliced.vm);
                ASSERT_EQ(state(ticked), state(sliced)) << pad << "\n" << loop;
                ASSERT_EQ(ticked.vm.lastTickCharged, charged) << pad << "\n" << loop;
            }
            ticked.vm.release();
            sliced.vm.release();
        }
    }
    // The store loops (three shapes) and the host's test loop, for every padding.
    EXPECT_EQ(loopsFound, 4 * 24);
}

}  // namespace
