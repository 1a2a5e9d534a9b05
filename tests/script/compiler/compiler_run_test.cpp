// End to end: compiled programs assembled and run by the machine. The global initialisers run
// in the boot function; the values left in the global cells show that the emitted code does
// what the source says, before and after the peephole optimiser.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiler_test_support.h"
#include "runtime/byte_buffer.h"
#include "script/assembler/assembler.h"
#include "script/compiler/peephole_optimizer.h"
#include "script/machine/virtual_machine.h"

namespace {

// The fixture keeps two pools apart: the inherited one serves compiling, optimising and
// assembling, while machinePool serves only the loaded machine. The compile helper expects no live
// blocks in its own pool, and the machine's blocks never count there.
class RunTest : public CompilerTest {
protected:
    // Declared before the pool and the machine, so it is destroyed after them and outlives
    // whatever still points into it.
    std::vector<uint8_t> machineRegion = std::vector<uint8_t>(1 << 22);
    MemoryPool machinePool;
    VirtualMachine machine;

    void SetUp() override {
        // The base SetUp creates the pool that compile() draws from, so it has to run as well.
        CompilerTest::SetUp();
        machinePool.create(machineRegion.data(), static_cast<uint32_t>(machineRegion.size()));
    }
    void TearDown() override { machine.release(); }

    // Compiles, optionally optimises, assembles, loads and boots.
    void boot(const std::string& program, bool optimized) {
        // Each test boots twice on one machine, so the previous program is released before the
        // next load. On the first call nothing has been loaded yet.
        machine.release();
        CompileResult r = compile(program);
        ASSERT_TRUE(r.ok) << r.error;
        DynString text;
        ASSERT_TRUE(text.init(&pool));
        ASSERT_TRUE(text.set(r.output.c_str()));
        if (optimized) {
            ASSERT_TRUE(optimizeAssembly(text));
        }
        ByteBuffer image;
        image.init(&pool);
        AssemblyError error;
        ASSERT_TRUE(assemble(&pool, text.text(), image, &error))
            << error.line << ": " << error.reason << "\n" << text.text();
        // Freed only after assembling, because a failed assembly prints this text. Both text and
        // image must be back in the pool before the next boot, whose compile expects a live count
        // of zero.
        text.free();
        ASSERT_TRUE(machine.load(&machinePool, image.data, static_cast<uint32_t>(image.size)));
        image.release();
        // A failure here prints the compiler's own output, which is the text before optimisation
        // even in the optimised round.
        ASSERT_TRUE(machine.boot(1000000)) << r.output;
    }
    // The slot counts cells, not variables, so an array or a struct shifts the number of each
    // global declared after it.
    const ValueCell& global(int32_t slot) { return machine.cells[slot]; }
};

// Each global takes one cell in order of declaration, from A in 0 to G in 12. M in 5 is checked
// only through K and E.
TEST_F(RunTest, GlobalInitialisersComputeTheirValues) {
    const std::string program =
        "INT A = 7;\nINT B = A * 3 - 1;\nFLOAT F = B / 2.0;\nSTRING S = \"he\" + \"llo\" + 33;\n"
        "INT L = STRLEN(S);\nMEMORY M = @0a0b0c@;\nINT K = MEMLEN(M);\nINT C = S[1];\n"
        "INT E = M[2];\nINT X = (A > 5) + (A == 7) * 2 + (B <= 20) * 4;\nINT H = 0X10 | 1 << 2;\n"
        "STRING T = STRING(A) + STRING(INT(\"35\") + 1);\nFLOAT G = FLOAT(\"2.5\") * 2;\n";
    for (bool optimized : {false, true}) {
        SCOPED_TRACE(optimized ? "optimised" : "as compiled");
        boot(program, optimized);
        EXPECT_EQ(global(0).i, 7);
        EXPECT_EQ(global(1).i, 20);
        EXPECT_TRUE(global(2).type == CellFloat && global(2).f == 10.0f);
        // Adding the integer 33 to a string appends the character with that code, "!", not the
        // digits.
        EXPECT_STREQ(global(3).text(), "hello!");
        EXPECT_EQ(global(4).i, 6);
        EXPECT_EQ(global(6).i, 3);
        EXPECT_EQ(global(7).i, 'e');
        // A memory element is read with its index before the block.
        EXPECT_EQ(global(8).i, 12);
        // All three comparisons hold and give 1 each, so the weights add up to 1 + 2 + 4 = 7.
        EXPECT_EQ(global(9).i, 7);
        // The shift binds tighter than the or: 16 | (1 << 2) is 20.
        EXPECT_EQ(global(10).i, 20);
        EXPECT_STREQ(global(11).text(), "736");
        EXPECT_TRUE(global(12).type == CellFloat && global(12).f == 5.0f);
    }
}

TEST_F(RunTest, CallsStructsPointersAndElements) {
    const std::string program =
        "STRUCT P { INT X, Y; FLOAT Z; };\n"
        "P A[3];\nP *PP;\nP Q;\nINT I = 1;\nINT CNT = 41;\n"
        "INT SUBTRACT(INT A, INT B) { RETURN A - B; }\n"
        "FLOAT HALF(FLOAT X) { RETURN X / 2; }\n"
        "INT BUMP(INT *PTR) { PTR[0]++; RETURN *PTR; }\n"
        "INT SETUP() { A[I].Y = 5; PP = A; PP[2].X = 7; PP->Z = 0.5; Q = A[1];\n"
        "  RETURN Q.Y + PP[2].X; }\n"
        "STRING NAME() { STRING S; S = \"abc\"; S[1] = 'X'; RETURN S; }\n"
        "MEMORY BLOCK() { MEMORY M; M = @0000@; M[1] = 255; RETURN M; }\n"
        "INT D = SUBTRACT(10, 3);\nFLOAT H = HALF(3);\nINT W = BUMP(&CNT);\nINT R = SETUP();\n"
        "STRING N = NAME();\nMEMORY K = BLOCK();\nINT KB = K[1];\n";
    for (bool optimized : {false, true}) {
        SCOPED_TRACE(optimized ? "optimised" : "as compiled");
        boot(program, optimized);
        // A 0-8, PP 9, Q 10-12, I 13, CNT 14, D 15, H 16, W 17, R 18, N 19, K 20, KB 21.
        EXPECT_EQ(global(15).i, 7);
        // The integer argument 3 becomes a float for the parameter; integer division would have
        // left 1.
        EXPECT_TRUE(global(16).type == CellFloat && global(16).f == 1.5f);
        // BUMP writes through the pointer, so CNT itself changes along with the returned value in
        // W.
        EXPECT_EQ(global(14).i, 42);
        EXPECT_EQ(global(17).i, 42);
        // P takes three cells, so A[1].Y is cell 1 * 3 + 1 = 4.
        EXPECT_EQ(global(4).i, 5);   // A[1].Y
        EXPECT_EQ(global(6).i, 7);   // A[2].X
        EXPECT_EQ(global(9).i, 0);   // PP points at A
        EXPECT_TRUE(global(2).type == CellFloat && global(2).f == 0.5f);  // A[0].Z
        EXPECT_EQ(global(11).i, 5);  // Q = A[1]
        EXPECT_EQ(global(18).i, 12);
        EXPECT_STREQ(global(19).text(), "aXc");
        ASSERT_TRUE(global(20).isMemory());
        EXPECT_EQ(global(20).mem.size, 2);
        EXPECT_EQ(global(21).i, 255);
    }
}

}  // namespace
