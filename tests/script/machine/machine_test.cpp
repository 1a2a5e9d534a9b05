// The machine's life: loading (and refusing) images, boot, start, stop, run results and
// budgets, the tick's sharing and sleeping, halting, breakpoints, WAIT and SIGNAL between
// threads, and code or operands that no assembler writes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/machine/opcodes.h"
#include "vm_test_support.h"

namespace {

using Machine = MachineFixture;

// Seals the image over its whole length. An edit to a header field or to the code needs this
// afterwards, or load stops at the checksum and never reaches the check under test.
void reseal(std::vector<uint8_t>& image) {
    sealImage(image.data(), static_cast<uint32_t>(image.size()));
}

// Overwrites code bytes of an assembled image and seals it again.
void patchCode(std::vector<uint8_t>& image, uint32_t at, const std::vector<uint8_t>& bytes) {
    // The view is needed for codeOffset alone, so the image must still be whole when it gets here.
    // The caller keeps at + bytes.size() inside the code. A failed ASSERT leaves just this helper,
    // and the calling test goes on.
    ImageView view;
    ASSERT_TRUE(view.open(image.data(), static_cast<uint32_t>(image.size())));
    std::memcpy(image.data() + view.header.codeOffset + at, bytes.data(), bytes.size());
    reseal(image);
}

// Lays a value out in the image's little-endian byte order: le(-4) gives FC FF FF FF, and
// le(200000) gives 40 0D 03 00.
std::vector<uint8_t> le(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Each case damages a fresh copy of one good image. The pool counters and the cells pointer are
// compared afterwards, so a load that takes memory first and gives up later without returning it
// fails here.
TEST_F(Machine, RefusedImagesLeaveThePoolUntouched) {
    const std::vector<uint8_t> good = assembleText(".GLOBAL 2\nEXPORT FUNCTION MAIN:\nRET\n");
    ASSERT_FALSE(good.empty());
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"empty", [](std::vector<uint8_t>& i) { i.clear(); }},
        {"short", [](std::vector<uint8_t>& i) { i.resize(83); }},
        {"magic",
         [](std::vector<uint8_t>& i) {
             // Sealed again, so that the checksum holds and the magic itself has to be what load
             // refuses. The two checksum cases below leave the seal broken on purpose.
             i[0] = 'X';
             reseal(i);
         }},
        {"byte after the checksum", [](std::vector<uint8_t>& i) { i.back() ^= 1; }},
        {"checksum", [](std::vector<uint8_t>& i) { i[4] ^= 1; }},
        {"no threads",
         [](std::vector<uint8_t>& i) {
             std::memcpy(&i[16], le(0).data(), 4);
             reseal(i);
         }},
        {"more cells than the pool",
         [](std::vector<uint8_t>& i) {
             std::memcpy(&i[12], le(200000).data(), 4);
             reseal(i);
         }},
        {"more threads than the pool",
         [](std::vector<uint8_t>& i) {
             std::memcpy(&i[16], le(100000).data(), 4);
             reseal(i);
         }},
        {"cells beyond 32 bits",
         [](std::vector<uint8_t>& i) {
             // Both fields become 0xFFFFFFFF. A cell total kept in 32 bits could wrap round to a
             // small number that seems to fit the pool, so the size has to be worked out in a
             // wider type.
             std::memcpy(&i[8], le(-1).data(), 4);
             std::memcpy(&i[16], le(-1).data(), 4);
             reseal(i);
         }},
    };
    const uint32_t freeBefore = pool.freeSize;
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        EXPECT_FALSE(vm.load(&pool, bad.data(), static_cast<uint32_t>(bad.size()))) << d.name;
        EXPECT_EQ(pool.liveCount, 0u) << d.name;
        EXPECT_EQ(pool.freeSize, freeBefore) << d.name;
        EXPECT_EQ(vm.cells, nullptr) << d.name;
    }
}

// A header with no code behind it is a valid image with one thread and nothing to start. boot and
// start find no export, tick has no work, and run reports an ended thread rather than an error.
TEST_F(Machine, EmptyImageLoadsAndNeverRuns) {
    std::vector<uint8_t> bytes(imageHeaderSize);
    ImageHeader header;
    ASSERT_TRUE(header.layOut());
    header.write(bytes.data());
    reseal(bytes);
    ASSERT_TRUE(vm.load(&pool, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(vm.codeSize, 0);
    EXPECT_EQ(vm.threadCount, 1);
    EXPECT_FALSE(vm.boot());
    EXPECT_FALSE(vm.start(0, "MAIN"));
    vm.tick(50);
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_FALSE(vm.halted);
}

// boot uses thread 0 and leaves it free again, so MAIN can start on the same thread. The global
// written by _BOOT is still there when MAIN reads it.
TEST_F(Machine, BootRunsBootToItsEnd) {
    ASSERT_TRUE(
        load(".GLOBAL 2\n.STACK 8\nEXPORT FUNCTION _BOOT:\nMOV GLOBAL[0], 5\nRET\n"
             "EXPORT FUNCTION MAIN:\nMOV R1, GLOBAL[0]\nRET\n"));
    ASSERT_TRUE(vm.boot());
    EXPECT_EQ(global(0), "int 5");
    EXPECT_FALSE(vm.threads[0].active);
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_EQ(reg(1), "int 5");
}

// Three ways for boot to fail: the image exports no _BOOT, _BOOT does not end within its budget,
// or thread 0 is already running something.
TEST_F(Machine, BootFailures) {
    ASSERT_TRUE(load(".STACK 8\nEXPORT FUNCTION MAIN:\nRET\n"));
    EXPECT_FALSE(vm.boot());
    vm.release();
    ASSERT_TRUE(
        load(".STACK 8\nEXPORT FUNCTION _BOOT:\nLOOP:\nJMP LOOP\nEXPORT FUNCTION MAIN:\nRET\n"));
    // The loop uses up all 1000 instructions. boot then takes the thread down instead of leaving
    // it half run, which is why the start below succeeds.
    EXPECT_FALSE(vm.boot(1000));
    EXPECT_FALSE(vm.threads[0].active);
    EXPECT_TRUE(vm.start(0, "MAIN"));
    EXPECT_FALSE(vm.boot());  // thread 0 is busy
}

TEST_F(Machine, RuntimeErrorInBootHaltsTheMachine) {
    ASSERT_TRUE(load(".STACK 8\nEXPORT FUNCTION _BOOT:\nDIV R1, 0\nEXPORT FUNCTION MAIN:\nRET\n"));
    // boot answers true although _BOOT failed. The error shows in halted and in the diagnostics,
    // so a caller that has to know must look at halted as well.
    EXPECT_TRUE(vm.boot());
    EXPECT_TRUE(vm.halted);
    EXPECT_EQ(diagnostics, std::vector<std::string>{"Virtual Machine runtime error"});
}

// Covers the start calls that must be refused, too: a busy thread, an index on either side of the
// range, a name that merely begins like an export, and a very long name.
TEST_F(Machine, StartMatchesExportsWithoutCase) {
    ASSERT_TRUE(load(".STACK 8\n.THREAD 2\nEXPORT FUNCTION MAIN:\nLOOP:\nJMP LOOP\n"));
    EXPECT_TRUE(vm.start(0, "main"));
    EXPECT_FALSE(vm.start(0, "MAIN"));  // busy
    EXPECT_FALSE(vm.start(2, "MAIN"));
    EXPECT_FALSE(vm.start(-1, "MAIN"));
    EXPECT_FALSE(vm.start(1, "MAINX"));
    EXPECT_FALSE(vm.start(1, std::string(48, 'M').c_str()));
    EXPECT_TRUE(vm.start(1, "Main"));
    EXPECT_EQ(vm.current, 0);  // the running thread stays current
    // The image has no globals and stacks of 8 cells, so thread 1 owns cells 0 to 7. Stacks grow
    // downwards, and the marker that start pushes takes the top cell, 7.
    EXPECT_EQ(vm.threads[1].sp, 7);
    EXPECT_EQ(vm.cells[7].i, -1);  // the return marker on thread 1's stack
}

// RET pops the -1 marker that start pushed, which ends the thread. The result is RunEnded even
// though the same instruction used up the budget of 1, and asking again gives the same answer.
TEST_F(Machine, ThreadOfOneRetEndsAfterOneInstruction) {
    ASSERT_TRUE(load(".STACK 4\nEXPORT FUNCTION MAIN:\nRET\n"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(1), RunEnded);
    EXPECT_FALSE(vm.threads[0].active);
    EXPECT_EQ(vm.run(1), RunEnded);
    EXPECT_FALSE(vm.halted);
    EXPECT_TRUE(vm.start(0, "MAIN"));  // an ended thread can start again
}

// One turn of the loop is two instructions, so a budget of 10 adds 5 and a further 4 adds 2,
// giving 7. A budget of 0 returns RunBudget without running anything.
TEST_F(Machine, BudgetEndsTheRunAndTheNextRunGoesOn) {
    ASSERT_TRUE(loadMain("LOOP:\nADD R1, 1\nJMP LOOP"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(10), RunBudget);
    EXPECT_EQ(reg(1), "int 5");
    EXPECT_EQ(vm.run(4), RunBudget);
    EXPECT_EQ(reg(1), "int 7");
    EXPECT_EQ(vm.run(0), RunBudget);
}

// END stands after the only RET, so its address is 4, equal to the code size. start accepts such
// an export, and the error comes when the thread is run.
TEST_F(Machine, IpAtTheCodeSizeIsARuntimeError) {
    ASSERT_TRUE(load(".STACK 4\nEXPORT FUNCTION MAIN:\nRET\nEXPORT FUNCTION END:\n"));
    ASSERT_TRUE(vm.start(0, "END"));
    EXPECT_EQ(vm.run(10), RunError);
    EXPECT_EQ(diagnostics, std::vector<std::string>{"Virtual Machine runtime error"});
}

TEST_F(Machine, RuntimeErrorHaltsEveryThread) {
    ASSERT_TRUE(
        load(".STACK 4\n.THREAD 2\nEXPORT FUNCTION MAIN:\nDIV R1, 0\n"
             "EXPORT FUNCTION OTHER:\nMOV R1, 1\nRET\n"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    ASSERT_TRUE(vm.start(1, "OTHER"));
    EXPECT_EQ(vm.run(10), RunError);
    // run works on the thread in current, so the test selects thread 1 by hand. The halt belongs
    // to the machine: OTHER never gets to its MOV, and no second diagnostic is reported.
    vm.current = 1;
    EXPECT_EQ(vm.run(10), RunHalted);
    EXPECT_EQ(reg(1), "int 0");
    EXPECT_EQ(diagnostics.size(), 1u);
}

// The pass takes 300 off the sleep and leaves 700. No thread ran in that pass, so the tick ends
// instead of looping until the sleeper wakes.
TEST_F(Machine, TickLeavesASleeperAfterOnePass) {
    ASSERT_TRUE(loadMain("LOOP:\nADD R1, 1\nJMP LOOP"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    vm.threads[0].sleep = 1000;
    vm.tick(300);
    EXPECT_EQ(vm.threads[0].sleep, 700u);
    EXPECT_EQ(reg(1), "int 0");
}

// Records the calling thread of every call.
int32_t logThread(VirtualMachine& machine, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(machine.currentThread());
    // A cost of 1 adds nothing to the unit the CALL instruction has already used. Returning 0
    // would be taken as a crash of the host function.
    return 1;
}

// A slice of 64 instructions holds 32 rounds of CALL and JMP. Calls 0 to 31 therefore come from
// thread 0, calls 32 to 63 from thread 1, and call 64 from thread 0 again.
TEST_F(Machine, TickAlternatesSlicesOf64) {
    ASSERT_TRUE(
        load(".STACK 4\n.THREAD 2\nEXPORT FUNCTION A:\nCALL $LOG\nJMP A\n"
             "EXPORT FUNCTION B:\nCALL $LOG\nJMP B\n"));
    std::vector<int32_t> calls;
    ASSERT_TRUE(vm.registerHost("LOG", logThread, &calls));
    ASSERT_TRUE(vm.start(0, "A"));
    ASSERT_TRUE(vm.start(1, "B"));
    vm.tick(50);
    ASSERT_EQ(calls.size(), 5120u);  // 10240 instructions, two per call
    for (size_t k = 0; k < calls.size(); ++k) {
        ASSERT_EQ(calls[k], static_cast<int32_t>((k / 32) % 2)) << k;
    }
}

TEST_F(Machine, TickWakesASleeperOnceEnoughPassesWent) {
    // Thread 0's sleep falls by 50 on every pass; it runs from pass 20 on.
    ASSERT_TRUE(
        load(".GLOBAL 2\n.STACK 4\n.THREAD 2\n"
             "EXPORT FUNCTION A:\nADD GLOBAL[0], 1\nJMP A\n"
             "EXPORT FUNCTION B:\nADD GLOBAL[1], 1\nJMP B\n"));
    ASSERT_TRUE(vm.start(0, "A"));
    ASSERT_TRUE(vm.start(1, "B"));
    vm.threads[0].sleep = 1000;
    vm.tick(50);
    // The tick has 160 slices of 64 instructions. Thread 1 has passes 1 to 19 to itself, and the
    // 141 slices left alternate from thread 0 on: 71 for thread 0 and 70 for thread 1, which makes
    // 19 + 70 = 89. Each slice adds 32.
    EXPECT_EQ(global(0), "int " + std::to_string(71 * 32));
    EXPECT_EQ(global(1), "int " + std::to_string(89 * 32));
}

// Thread 1 is left unstarted between two running ones, so the tick has to step over an inactive
// thread and still reach thread 2.
TEST_F(Machine, TickEndsWhenEveryThreadEnds) {
    ASSERT_TRUE(
        load(".GLOBAL 1\n.STACK 4\n.THREAD 3\nEXPORT FUNCTION A:\nADD GLOBAL[0], 1\nRET\n"));
    ASSERT_TRUE(vm.start(0, "A"));
    ASSERT_TRUE(vm.start(2, "A"));
    vm.tick(50);
    EXPECT_EQ(global(0), "int 2");
    EXPECT_FALSE(vm.threads[0].active);
    EXPECT_FALSE(vm.threads[2].active);
}

// The pushed string holds one pool allocation. stop has to release the cells still on the stack,
// or the live count would stay up with each stopped thread.
TEST_F(Machine, StopReleasesTheStack) {
    ASSERT_TRUE(loadMain("PUSH \"abc\"\nLOOP:\nJMP LOOP"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(10), RunBudget);
    uint32_t live = pool.liveCount;
    vm.stop(0);
    EXPECT_EQ(pool.liveCount, live - 1);
    EXPECT_FALSE(vm.threads[0].active);
    EXPECT_EQ(vm.run(10), RunEnded);
    EXPECT_TRUE(vm.start(0, "MAIN"));
}

TEST_F(Machine, WaitAndSignalBetweenThreads) {
    ASSERT_TRUE(
        load(".GLOBAL 1\n.STACK 4\n.THREAD 2\n"
             "EXPORT FUNCTION _BOOT:\nSIGNAL 3, 1\nRET\n"
             "EXPORT FUNCTION MAIN:\nWAIT 3\nMOV GLOBAL[0], 1\nRET\n"
             "EXPORT FUNCTION CLEAR:\nSIGNAL 3, 0\nRET\n"));
    ASSERT_TRUE(vm.boot());
    ASSERT_TRUE(vm.start(0, "MAIN"));
    // start leaves ip on the WAIT. A sleeping result must not move it, because the next run
    // repeats the same WAIT to see whether the signal has been cleared.
    const int32_t wait = vm.threads[0].ip;
    EXPECT_EQ(vm.run(100), RunSleeping);
    EXPECT_EQ(vm.run(100), RunSleeping);
    EXPECT_EQ(vm.threads[0].ip, wait);
    ASSERT_TRUE(vm.start(1, "CLEAR"));
    vm.current = 1;
    EXPECT_EQ(vm.run(100), RunEnded);
    vm.current = 0;
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_EQ(global(0), "int 1");
}

// The WAIT takes the single unit and hands it back when it passes, so the first MOV still runs.
// The second MOV finds the budget at 0, which leaves R1 at 1.
TEST_F(Machine, PassingWaitLeavesTheLastUnit) {
    ASSERT_TRUE(loadMain("WAIT 0\nMOV R1, 1\nMOV R1, 2"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(1), RunBudget);
    EXPECT_EQ(reg(1), "int 1");
}

TEST_F(Machine, BreakpointStopsBeforeItsInstruction) {
    ASSERT_TRUE(loadMain("MOV R1, 1\nMOV R1, 2\nMOV R1, 3"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    // A MOV is 12 bytes long, so ip + 12 is the second MOV. Slot 5 is set, but breakpoints as a
    // whole are still off and the first run goes through to the end.
    ASSERT_TRUE(vm.setBreakpoint(5, vm.threads[0].ip + 12));
    EXPECT_EQ(vm.run(100), RunEnded);  // not enabled
    vm.release();
    ASSERT_TRUE(loadMain("MOV R1, 1\nMOV R1, 2\nMOV R1, 3"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    ASSERT_TRUE(vm.setBreakpoint(5, vm.threads[0].ip + 12));
    vm.breakpoints.enabled = true;
    EXPECT_EQ(vm.run(100), RunHalted);
    EXPECT_EQ(reg(1), "int 1");
    EXPECT_EQ(vm.run(100), RunHalted);
    // resume has to lift the halt and also let the instruction at the breakpoint through once.
    // Otherwise the next run would stop at the same address again.
    vm.resume();
    EXPECT_EQ(vm.run(100), RunEnded);
    EXPECT_EQ(reg(1), "int 3");
    EXPECT_FALSE(vm.setBreakpoint(32, 0));
}

TEST_F(Machine, BpxHaltsWhenBreakpointsAreEnabled) {
    ASSERT_TRUE(loadMain("MOV R1, 1\nBPX\nMOV R1, 2"));
    vm.breakpoints.enabled = true;
    ASSERT_TRUE(vm.start(0, "MAIN"));
    EXPECT_EQ(vm.run(100), RunHalted);
    EXPECT_EQ(reg(1), "int 1");
    EXPECT_TRUE(vm.halted);
    // 12 bytes of MOV and 4 of BPX make 16. With ip already past the BPX, a later run does not
    // meet it again.
    EXPECT_EQ(vm.threads[0].ip, 16);  // past the BPX
}

TEST_F(Machine, PausedThreadStopsAtOnce) {
    ASSERT_TRUE(loadMain("MOV R1, 1"));
    ASSERT_TRUE(vm.start(0, "MAIN"));
    // paused belongs to one thread, unlike vm.halted, which stops them all. run gives the same
    // result for both and executes nothing.
    vm.threads[0].paused = 1;
    EXPECT_EQ(vm.run(100), RunHalted);
    EXPECT_EQ(reg(1), "int 0");
}

// Code that the assembler never writes: each case replaces code bytes of "NOP NOP NOP NOP".
TEST_F(Machine, HostileCodeIsARuntimeError) {
    struct Patch {
        const char* name;
        // Offset from the start of the code. A NOP takes 4 bytes, so 0, 4 and 12 are the first,
        // second and fourth instruction, and a patch of 8 bytes covers two of them.
        uint32_t at;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Patch patches[] = {
        {"opcode 0", 0, {0, 0, 0, 0}, "INVALID INSTR"},
        {"opcode 67", 0, {67, 0, 0, 0}, "INVALID INSTR"},
        {"opcode 255", 4, {255, 0, 0, 0}, "INVALID INSTR"},
        {"cut off at the end", 12, {OpMov, KindRegister, KindInteger, 0}, "INVALID INSTR"},
        {"JMP SP", 0, {OpJmp, KindSp, 0, 0, 0, 0, 0, 0}, ""},
        {"NEG IP", 0, {OpNeg, KindIp, 0, 0, 0, 0, 0, 0}, ""},
        {"write to a constant", 0, {OpNeg, KindInteger, 0, 0, 0, 0, 0, 0}, ""},
        {"host index out of the table",
         0,
         {OpCall, KindHost, 0, 0, 9, 0, 0, 0},
         "CALL host call not found"},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        vm.release();
        diagnostics.clear();
        std::vector<uint8_t> bytes =
            assembleText(".STACK 4\nEXPORT FUNCTION MAIN:\nNOP\nNOP\nNOP\nNOP\n");
        patchCode(bytes, p.at, p.bytes);
        // The image loads even though its code is bad. The error has to come when the thread
        // reaches the patched instruction.
        ASSERT_TRUE(vm.load(&pool, bytes.data(), static_cast<uint32_t>(bytes.size())));
        vm.report = collect;
        vm.reportUser = this;
        ASSERT_TRUE(vm.start(0, "MAIN"));
        EXPECT_EQ(vm.run(100), RunError);
        EXPECT_EQ(errorMessage(), p.message);
    }
}

// Operand values that name nothing in the image read as empty constants or integer 0.
TEST_F(Machine, HostileOperandsReadAsEmptyValues) {
    struct Patch {
        const char* body;
        // In these instructions byte 2 is the kind of the second operand and bytes 8 to 11 are its
        // value. Offset 8 thus changes where the constant is looked up, and offset 2 changes how
        // the value is read.
        uint32_t at;
        std::vector<uint8_t> bytes;
        const char* expect;
    };
    const Patch patches[] = {
        {"STRLEN R1, \"ab\"", 8, le(1000), "int 0"},
        {"STRLEN R1, \"ab\"", 8, le(-1), "int 0"},
        {"MEMLEN R1, @0102@", 8, le(1), "int 0"},
        {"MEMLEN R1, @0102@", 8, le(-4), "int 0"},
        {"MOV R1, 5", 2, {200}, "int 0"},
        {"MOV R1, 5", 2, {KindLabel}, "int 0"},
        {"MOV R1, 5", 2, {KindIp}, "int 0"},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.body);
        vm.release();
        std::vector<uint8_t> bytes =
            assembleText(".STACK 4\nEXPORT FUNCTION MAIN:\n" + std::string(p.body) + "\nRET\n");
        patchCode(bytes, p.at, p.bytes);
        ASSERT_TRUE(vm.load(&pool, bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(vm.start(0, "MAIN"));
        // The thread must reach its RET normally: a bad operand gives an empty value here and does
        // not stop the machine.
        EXPECT_EQ(vm.run(100), RunEnded);
        EXPECT_EQ(reg(1), p.expect);
    }
}

// The assembler writes no POP IP; the machine still defines it. POP BP is assembled and its
// first kind patched to IP.
TEST_F(Machine, PopIntoIp) {
    struct Case {
        const char* body;
        int32_t result;
        const char* expect;
    };
    // The popped value becomes the next address: SKIP jumps over the MOV, -1 ends the thread, and
    // a float is refused. R1 stays 0 in all three, which shows that the MOV did not run.
    const Case cases[] = {
        {"PUSH SKIP\nPOP BP\nMOV R1, 5\nSKIP:\nRET", RunEnded, "int 0"},
        {"PUSH -1\nPOP BP\nMOV R1, 5\nRET", RunEnded, "int 0"},
        {"PUSH 1.0\nPOP BP\nRET", RunError, "int 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        vm.release();
        diagnostics.clear();
        std::vector<uint8_t> bytes =
            assembleText(".STACK 4\nEXPORT FUNCTION MAIN:\n" + std::string(c.body) + "\n");
        // PUSH takes bytes 0 to 7, so the POP starts at 8 and its operand kind is byte 9.
        patchCode(bytes, 9, {KindIp});
        vm.report = collect;
        vm.reportUser = this;
        ASSERT_TRUE(vm.load(&pool, bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(vm.start(0, "MAIN"));
        EXPECT_EQ(vm.run(100), c.result);
        EXPECT_EQ(reg(1), c.expect);
        if (c.result == RunError) {
            EXPECT_EQ(errorMessage(), "POP error");
        }
    }
}

}  // namespace
