// Host calls: registration by upper-cased name, arguments at SP, the result in R1, failures,
// the cost charged to the budget, sleep and the caller's thread index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm_test_support.h"

namespace {

using HostCalls = MachineFixture;

// Returning 0 makes the machine stop the thread with "CALL function crash"; another value is the
// cost of the call. The arguments stay on the stack, so the script removes them with POPN.
int32_t sum(VirtualMachine& vm, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!vm.argumentInt(0, a) || !vm.argumentInt(1, b)) return 0;
    vm.setResult(a - b);  // the last pushed is at SP: a is the second argument
    return 1;
}

// Hands its argument back as the cost, which lets a script choose the cost. A pushed 0 therefore
// counts as a failure.
int32_t cost(VirtualMachine& vm, void*) {
    int32_t q = 0;
    return vm.argumentInt(0, q) ? q : 0;
}

int32_t nap(VirtualMachine& vm, void*) {
    vm.sleep(1000);
    return 1;
}

// The user value must point to an int32_t that outlives the runs; it counts the calls.
int32_t threadIndex(VirtualMachine& vm, void* user) {
    ++*static_cast<int32_t*>(user);
    vm.setResult(vm.currentThread());
    return 1;
}

// Names are registered without the "$", which the machine's table carries. Registration succeeds
// for names the loaded program calls, so "Fire" is refused, as are a name that brings its own "$"
// and one of 60 letters.
TEST_F(HostCalls, RegistrationUpperCasesTheName) {
    ASSERT_TRUE(loadMain("CALL $MoveLeft\nCALL $Map"));
    EXPECT_TRUE(vm.registerHost("moveleft", nap, nullptr));
    EXPECT_TRUE(vm.registerHost("MAP", nap, nullptr));
    EXPECT_FALSE(vm.registerHost("Fire", nap, nullptr));
    EXPECT_FALSE(vm.registerHost("$MAP", nap, nullptr));
    EXPECT_FALSE(vm.registerHost(std::string(60, 'M').c_str(), nap, nullptr));
    EXPECT_EQ(std::string(vm.hosts[0].name), "$MOVELEFT");
    EXPECT_EQ(vm.hosts[0].function, nap);
}

TEST_F(HostCalls, ArgumentsAreReadAtSpAndTheResultLandsInR1) {
    // R1 starts as a string to show that the result replaces it. The argument at SP is 3, so the
    // result is 3 - 10 = -7. SP goes from 39 to 37 with the pushes and back to 39 with POPN, as R2
    // shows.
    ASSERT_TRUE(loadMain("MOV R1, \"old\"\nPUSH 10\nPUSH 3\nCALL $SUM\nPOPN 2\nMOV R2, SP"));
    ASSERT_TRUE(vm.registerHost("sum", sum, nullptr));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_EQ(reg(1), "int -7");
    EXPECT_EQ(reg(2), "int 39");
}

// Counters in the user value: calls of the short way, of the function.
bool countedSumAnswer(const ValueCell* args, int64_t count, void* user, int32_t& answer) {
    // Counted before the arguments are checked, so a refused call shows up as an answer attempt
    // too.
    ++static_cast<int32_t*>(user)[0];
    // The count is tested first so that args[0] and args[1] are not read when fewer cells are
    // there. Returning false fails the call; the function is not tried in its place.
    if (count < 2 || !args[0].isInteger() || !args[1].isInteger()) return false;
    answer = args[0].i - args[1].i;
    return true;
}
int32_t countedSum(VirtualMachine& vm, void* user) {
    ++static_cast<int32_t*>(user)[1];
    // The null user value is fine because sum does not use it.
    return sum(vm, nullptr);
}
// A debugger's wrapper put in front of the entry's function, as it does with the user value.
int32_t wrapper(VirtualMachine& vm, void* user) {
    // Replacing the entry's function leaves its user value alone, so the wrapper receives the same
    // three counters and can pass them on.
    int32_t* counts = static_cast<int32_t*>(user);
    ++counts[2];
    return countedSum(vm, counts);
}

TEST_F(HostCalls, TheShortWayAnswersOnlyWhileTheEntryCallsItsOwnFunction) {
    struct Case {
        const char* name;
        const char* body;
        bool wrapped;
        int32_t answers, functions, wrappers;
        const char* r1;
        const char* error;
    };
    // The short way runs when R1 holds no string and the entry still has the function it was
    // registered with. A string in R1 or a wrapper sends the call through the function instead,
    // with the same result of -7.
    const Case cases[] = {
        {"short way", "PUSH 10\nPUSH 3\nCALL $SUM\nPOPN 2", false, 1, 0, 0, "int -7", nullptr},
        {"lone call", "PUSH 10\nPUSH 3\nCALL $SUM\nNOP\nPOPN 2", false, 1, 0, 0, "int -7",
         nullptr},
        {"string in R1", "MOV R1,\"old\"\nPUSH 10\nPUSH 3\nCALL $SUM\nPOPN 2", false, 0, 1, 0,
         "int -7", nullptr},
        {"wrapped", "PUSH 10\nPUSH 3\nCALL $SUM\nPOPN 2", true, 0, 1, 1, "int -7", nullptr},
        {"bad arguments", "PUSH 1.0\nPUSH 2\nCALL $SUM\nPOPN 2", false, 1, 0, 0, "int 0",
         "CALL function crash"},
        {"string argument", "PUSH \"s\"\nPUSH 2\nCALL $SUM\nPOPN 2", false, 1, 0, 0, "int 0",
         "CALL function crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One machine serves all the rows, so the previous program and its messages are dropped
        // before the next load.
        vm.release();
        diagnostics.clear();
        ASSERT_TRUE(loadMain(c.body));
        int32_t counts[3] = {};
        ASSERT_TRUE(vm.registerAnswerHost("sum", countedSum, countedSumAnswer, counts));
        // Must follow the registration, which sets the function that the entry is later compared
        // with.
        if (c.wrapped) vm.hosts[0].function = wrapper;
        ASSERT_TRUE(vm.start(0, "MAIN"));
        EXPECT_EQ(vm.run(100), c.error ? RunError : RunEnded);
        EXPECT_EQ(errorMessage(), c.error ? c.error : "no error");
        EXPECT_EQ(counts[0], c.answers);
        EXPECT_EQ(counts[1], c.functions);
        EXPECT_EQ(counts[2], c.wrappers);
        EXPECT_EQ(reg(1), c.r1);
    }
    // A later plain registration takes the short way away.
    vm.release();
    ASSERT_TRUE(loadMain("PUSH 10\nPUSH 3\nCALL $SUM\nPOPN 2"));
    int32_t counts[3] = {};
    ASSERT_TRUE(vm.registerAnswerHost("sum", countedSum, countedSumAnswer, counts));
    // Same name and same function, so the counters tell the two registrations apart: 0 short
    // answers and 1 function call.
    ASSERT_TRUE(vm.registerHost("sum", countedSum, counts));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 1);
}

TEST_F(HostCalls, Failures) {
    const InstructionCase cases[] = {
        {"unregistered", "CALL $RAND", "", "CALL host call not found"},
        {"bad arguments", "PUSH 1.0\nPUSH 2\nCALL $SUM", "", "CALL function crash"},
        {"zero cost", "PUSH 0\nCALL $COST", "", "CALL function crash"},
    };
    for (const InstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        vm.release();
        diagnostics.clear();
        ASSERT_TRUE(loadMain(c.body, ""));
        // The results are not checked, because a program calls at most one of the two names and
        // the other registration is refused.
        vm.registerHost("SUM", sum, nullptr);
        vm.registerHost("COST", cost, nullptr);
        const int32_t ip = vm.exports[0].address;
        ASSERT_TRUE(vm.start(0, "MAIN"));
        EXPECT_EQ(vm.run(100), RunError);
        EXPECT_EQ(errorMessage(), c.error);
        EXPECT_GE(vm.threads[0].ip, ip);
    }
}

TEST_F(HostCalls, CostIsChargedToTheBudget) {
    struct Case {
        int32_t budget;
        int32_t q;
        int32_t result;
        int32_t nops;  // NOPs run after the call
    };
    // The CALL's own unit comes first; a cost above 1 is then taken whole, or empties what is
    // left when it is more than that.
    const Case cases[] = {
        {3, 5, RunBudget, 0},        {10, 1, RunBudget, 8},  {10, 2, RunBudget, 6},
        {10, 9, RunBudget, 0},       {10, 10, RunBudget, 0}, {10, -3, RunBudget, 8},
        {-1, 1000000, RunEnded, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + " " + std::to_string(c.q));
        vm.release();
        std::string body = "PUSH " + std::to_string(c.q) + "\nCALL $COST\nPOPN 1\n";
        // 19 NOPs are more than the largest count expected from a limited run, so the budget
        // always runs out before the program does.
        for (int k = 0; k < 19; ++k) body += "NOP\n";
        ASSERT_TRUE(loadMain(body));
        vm.registerHost("COST", cost, nullptr);
        ASSERT_TRUE(vm.start(0, "MAIN"));
        const int32_t start = vm.threads[0].ip;
        EXPECT_EQ(vm.run(c.budget + (c.budget > 0 ? 1 : 0)), c.result);  // +1 for the PUSH
        if (c.result == RunBudget) {
            // After PUSH (8 bytes) and CALL (8 bytes): POPN (8 bytes), then NOPs of 4.
            int32_t ran = vm.threads[0].ip - start - 16;
            // For cost 2 the address has moved 8 + 6 x 4 = 32 bytes beyond the CALL, and (32 - 8)
            // / 4 gives 6.
            int32_t nops = ran <= 8 ? 0 : (ran - 8) / 4;
            EXPECT_EQ(nops, c.nops);
        }
    }
}

TEST_F(HostCalls, SleepMakesTheNextTurnWait) {
    ASSERT_TRUE(loadMain("CALL $NAP\nMOV R1, 1"));
    ASSERT_TRUE(vm.registerHost("Nap", nap, nullptr));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    const int32_t ip = vm.threads[0].ip;
    EXPECT_EQ(vm.run(100), RunSleeping);
    // The address is already past the 8-byte CALL, so waking up does not call the function again.
    EXPECT_EQ(vm.threads[0].ip, ip + 8);
    EXPECT_EQ(vm.threads[0].sleep, 1000u);
    vm.tick(400);
    EXPECT_EQ(vm.threads[0].sleep, 600u);
    // The tick that brings the sleep to 0 also runs the thread, which ends within it.
    vm.tick(600);
    EXPECT_FALSE(vm.threads[0].active);
    EXPECT_EQ(reg(1), "int 1");
}

TEST_F(HostCalls, TheCallerIsTheCurrentThread) {
    ASSERT_TRUE(
        load(".GLOBAL 2\n.STACK 4\n.THREAD 3\n"
             "EXPORT FUNCTION A:\nCALL $THREAD\nMOV GLOBAL[0], R1\nRET\n"
             "EXPORT FUNCTION B:\nCALL $THREAD\nMOV GLOBAL[1], R1\nRET\n"));
    int32_t calls = 0;
    ASSERT_TRUE(vm.registerHost("thread", threadIndex, &calls));
    ASSERT_TRUE(vm.start(0, "A"));
    // Thread 1 stays idle, so the 2 seen by B is the thread's own index and not the order of
    // starting. The results go to separate globals where both can be read afterwards.
    ASSERT_TRUE(vm.start(2, "B"));
    vm.tick(50);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(global(0), "int 0");
    EXPECT_EQ(global(1), "int 2");
}

TEST_F(HostCalls, ArgumentAccessOutsideTheMemoryIsNull) {
    ASSERT_TRUE(loadMain("RET"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_NE(vm.argument(0), nullptr);  // the return marker
    // The marker lies in the last cell, so one cell further is already outside the memory.
    EXPECT_EQ(vm.argument(1), nullptr);
    EXPECT_EQ(vm.argument(-1), nullptr);
    int32_t v = 0;
    EXPECT_TRUE(vm.argumentInt(0, v));
    EXPECT_EQ(v, -1);
}

}  // namespace
