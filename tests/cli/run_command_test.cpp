// ortivex-cli run IMAGE, run as a contestant runs it: the exact report of a run and of ticks,
// the bench host functions, runtime errors as results, and the failures with their exit codes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_support.h"
#include "runtime/byte_buffer.h"
#include "runtime/memory_pool.h"
#include "script/assembler/assembler.h"

namespace {

using namespace clitest;

// Builds the expected lines for R0 to R7. R1 is the one that varies because the host functions
// leave their results there and the test programs count in it.
std::string registers(const std::string& r1 = "int 0") {
    std::string s = "R0 int 0\nR1 " + r1 + "\n";
    for (int k = 2; k < 8; ++k) s += "R" + std::to_string(k) + " int 0\n";
    return s;
}

// Programs are assembled inside the test process but run by the command-line tool, so the image
// file is all that passes between the two.
class RunCommand : public CliTest {
protected:
    // Assembles the program into an image file and returns its path.
    std::string image(const std::string& assembly, const char* name = "program.img") {
        // The pool works inside this 4 MiB region, so the region is declared first and outlives
        // both the pool and the buffer.
        std::vector<uint8_t> region(1 << 22);
        MemoryPool pool;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ByteBuffer out;
        out.init(&pool);
        // A failed assembly is recorded here without stopping, since the fatal assertions cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(assemble(&pool, assembly.c_str(), out)) << assembly;
        // The view carries its length because an image may hold zero bytes. It points into the
        // buffer, so the file has to be written before the release below.
        std::string file = write(name, std::string_view(reinterpret_cast<const char*>(out.data),
                                                        static_cast<size_t>(out.size)));
        out.release();
        return file;
    }
};

TEST_F(RunCommand, ReportsTheRunAndTheMachine) {
    // _BOOT runs before MAIN and fills G0, which the report then shows beside the globals MAIN
    // sets. SP and BP end at 12, the 4 globals plus 8 stack slots, meaning that the stack is empty
    // again, and IP -1 marks a thread that has returned.
    std::string file = image(
        ".GLOBAL 4\n.STACK 8\n"
        "EXPORT FUNCTION _BOOT:\nMOV GLOBAL[0], \"a\\tb\"\nRET\n"
        "EXPORT FUNCTION MAIN:\nPUSH 2\nPUSH 40\nCALL $SUM\nPOPN 2\nPUSH R1\nCALL $PRINT\n"
        "POPN 1\nMOV GLOBAL[1], 2.5\nMOV GLOBAL[2], @6100ff@\nMOV GLOBAL[3], -0.0\nRET\n");
    CliResult r = runCli({"run", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "print int 42\nresult 2\nthread 0 active 0 sleep 0 IP -1 SP 12 BP 12\n" +
                         registers("int 42") +
                         "G0 string \"a\\tb\"\nG1 float 2.5\nG2 memory @6100ff@\nG3 float -0\n");
}

TEST_F(RunCommand, EveryGlobalLineOfALargeMachine) {
    // More lines than one piece of output holds, integers of every length and sign (the
    // smallest included) and a string among them.
    const int32_t count = 120000;
    const std::vector<std::pair<int32_t, std::string>> set = {
        {0, "-2147483647"}, {1, "2147483647"}, {2, "-7"}, {3, "10"},           {4, "99"},
        {5, "100"},         {6, "-100000"},    {7, "9"},  {99999, "12345678"}, {count - 1, "-1"}};
    std::string program =
        ".GLOBAL " + std::to_string(count) + "\n.STACK 4\nEXPORT FUNCTION MAIN:\n";
    for (const auto& [at, value] : set) {
        program += "MOV GLOBAL[" + std::to_string(at) + "], " + value + "\n";
    }
    // The smallest integer is reached at run time, as -2147483647 minus 1. The expected list is
    // built from the same table, so its entry 0 is replaced to match.
    program += "SUB GLOBAL[0], 1\nMOV GLOBAL[77777], \"text\"\nRET\n";
    std::string file = image(program);
    CliResult r = runCli({"run", file});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> values(count, "int 0");
    for (const auto& [at, value] : set) values[static_cast<size_t>(at)] = "int " + value;
    values[0] = "int -2147483648";
    values[77777] = "string \"text\"";
    std::string globals;
    for (int32_t g = 0; g < count; ++g) {
        globals += "G" + std::to_string(g) + " " + values[static_cast<size_t>(g)] + "\n";
    }
    // Register lines start with R, so the first "G0 " is where the globals begin.
    const size_t from = r.out.find("G0 ");
    ASSERT_NE(from, std::string::npos);
    // Compared as a plain truth value because both texts are over a megabyte and a mismatch would
    // otherwise print them. The sizes checked next still tell whether output was cut off.
    EXPECT_TRUE(r.out.substr(from) == globals);
    EXPECT_EQ(r.out.size() - from, globals.size());
}

// A program that fails has still been run, so the exit status is 0 and the report says "result 0".
// IP 12 is the JMP itself, not its target, and the thread stays active.
TEST_F(RunCommand, RuntimeErrorsAreResults) {
    std::string file = image(".STACK 4\nEXPORT FUNCTION MAIN:\nMOV R1, 7\nJMP 100000\n");
    CliResult r = runCli({"run", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "result 0\ndiagnostic JMP jump to invalid address\n"
              "diagnostic Virtual Machine runtime error\n"
              "thread 0 active 1 sleep 0 IP 12 SP 3 BP 4\n" +
                  registers("int 7"));
}

// One pass of the loop costs two steps. Ten of the 11 steps make five passes, and the last one is
// another ADD, so R1 is 6 and IP 12 points at the JMP that would come next.
TEST_F(RunCommand, BudgetEndsTheRun) {
    std::string file = image(".STACK 4\nEXPORT FUNCTION MAIN:\nLOOP:\nADD R1, 1\nJMP LOOP\n");
    CliResult r = runCli({"run", file, "--budget", "11"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "result 1\nthread 0 active 1 sleep 0 IP 12 SP 3 BP 4\n" + registers("int 6"));
}

TEST_F(RunCommand, TicksShareTheBudgetAndHostsSeeTheirThread) {
    // $THREAD leaves the number of the calling thread in R1. Thread 0 therefore adds 0 to G0 and
    // thread 1 adds 1 to G1, which shows that each call saw its own thread. The stacks lie above
    // the 2 globals: thread 1 ends at 2 + 4 = 6 and thread 0 at 10.
    std::string file = image(
        ".GLOBAL 2\n.STACK 4\n.THREAD 2\n"
        "EXPORT FUNCTION MAIN:\nCALL $THREAD\nADD GLOBAL[0], R1\nPUSH 100\nCALL $SLEEP\nPOPN 1\n"
        "RET\n"
        "EXPORT FUNCTION SECOND:\nCALL $THREAD\nADD GLOBAL[1], R1\nPUSH 30\nCALL $SLEEP\nPOPN 1\n"
        "RET\n");
    // The function is exported as SECOND, so giving it in lower case also checks that case does
    // not matter.
    CliResult r = runCli({"run", file, "--ticks", "3", "--elapsed", "40", "--thread", "1=second"});
    EXPECT_EQ(r.status, 0);
    // Both sleep after their first slice; thread 1 wakes in the second tick, thread 0 in the
    // third.
    EXPECT_EQ(r.out,
              "ticks 3\nthread 0 active 0 sleep 0 IP -1 SP 10 BP 10\n"
              "thread 1 active 0 sleep 0 IP -1 SP 6 BP 6\n" +
                  registers("int 0") + "G0 int 0\nG1 int 1\n");
}

TEST_F(RunCommand, HostFailures) {
    struct Case {
        const char* body;
        const char* line;
    };
    // These programs have no RET, and running off the end would also give "result 0". The
    // diagnostic line is what proves that the host call stopped the run.
    const Case cases[] = {
        {"PUSH 0\nCALL $COST", "diagnostic CALL function crash\n"},
        {"PUSH 1.5\nPUSH 1\nCALL $SUM", "diagnostic CALL function crash\n"},
        {"CALL $ELSEWHERE", "diagnostic CALL host call not found\n"},
    };
    for (const Case& c : cases) {
        std::string file = image(".STACK 4\nEXPORT FUNCTION MAIN:\n" + std::string(c.body) + "\n");
        CliResult r = runCli({"run", file});
        EXPECT_EQ(r.status, 0) << c.body;
        EXPECT_EQ(r.out.substr(0, 9), "result 0\n") << c.body;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// The program has four instructions, which would fit either budget on their own. With the 50
// charged by $COST, a budget of 40 runs out (result 1) while 60 reaches the end.
TEST_F(RunCommand, CostIsCharged) {
    std::string file =
        image(".STACK 4\nEXPORT FUNCTION MAIN:\nPUSH 50\nCALL $COST\nPOPN 1\nMOV R1, 1\n");
    EXPECT_EQ(runCli({"run", file, "--budget", "40"}).out.substr(0, 9), "result 1\n");
    EXPECT_EQ(runCli({"run", file, "--budget", "60"}).out.substr(0, 9),
              "result 0\n");  // runs off the end
}

TEST_F(RunCommand, Failures) {
    std::string good = image(".STACK 4\nEXPORT FUNCTION MAIN:\nRET\n");
    // This image gets its own name because the default one would replace the file behind good,
    // which later cases still run.
    std::string endless =
        image(".STACK 4\nEXPORT FUNCTION _BOOT:\nLOOP:\nJMP LOOP\nEXPORT FUNCTION MAIN:\nRET\n",
              "endless.img");
    std::string bytes = readFile(good);
    // One flipped bit in the last byte must be enough for the loader to refuse the image.
    bytes.back() ^= 1;
    std::string damaged = write("damaged.img", bytes);
    struct Case {
        Args arguments;
        std::string out;
        int status;
    };
    // Loading, booting and starting fail with their own words but share status 2, and command-line
    // mistakes give 64 with no output. The endless _BOOT shows that the budget also limits
    // booting. The value 3000000000 is refused because it lies above the largest 32-bit signed
    // integer, 2147483647.
    const Case cases[] = {
        {{"run", path("missing.img")}, "load failed\n", 2},
        {{"run", damaged}, "load failed\n", 2},
        {{"run", good, "--pool", "64"}, "load failed\n", 2},
        {{"run", endless, "--budget", "1000"}, "boot failed\n", 2},
        {{"run", good, "--export", "ELSEWHERE"}, "start failed\n", 2},
        {{"run", good, "--thread", "1=MAIN"}, "start failed\n", 2},
        {{"run", good, "--export", "main"},
         "result 2\nthread 0 active 0 sleep 0 IP -1 SP 4 BP 4\n" + registers(),
         0},
        {{"run"}, "", 64},
        {{"run", good, "--frobnicate"}, "", 64},
        {{"run", good, "--budget", "ten"}, "", 64},
        {{"run", good, "--budget", "3000000000"}, "", 64},
        {{"run", good, "--ticks", "-1"}, "", 64},
        {{"run", good, "--thread", "MAIN"}, "", 64},
        {{"run", good, good}, "", 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.arguments);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(runCli({"run", "--help"}).status, 0);
}

}  // namespace
