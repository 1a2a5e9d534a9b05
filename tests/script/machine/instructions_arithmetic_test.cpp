// Data and arithmetic instructions: copies, the int/float mixing rules, division by zero
// (including -0.0), shifts, bit and logic operations on patterns, POW, SIN and COS, the
// conversions, the comparisons into a register, and DATACPY.

#include <gtest/gtest.h>

#include "vm_test_support.h"

namespace {

// Rows give a name, a program, the text expected of R1 with its kind, and for some an error
// message. The kind matters as much as the number: 4 to the power 0.5 must be "float 2" and not
// "int 2". Rows whose instruction fails leave the R1 text empty.
class Arithmetic : public MachineFixture, public ::testing::WithParamInterface<InstructionCase> {};

// Registers start as integer 0, so rows that expect "int 0" from a read or an operation put
// another value in R1 first. MovMissingCellReadsZero stores 7 before reading cell 100000; without
// that, a MOV that did nothing would pass as well.
TEST_P(Arithmetic, Case) {
    // GoogleTest builds a new fixture for each row, so strings, globals or a moved SP left by one
    // program do not reach the next. Within a row SP still matters: AddSp goes from 39 to 36 and
    // 38, then adds 1 so that the final return finds its marker in cell 39 again.
    check(GetParam());
}

// Zero is judged by bit pattern: 0 and 0.0 have no bit set and fail as divisors, while -0.0 has
// its sign bit, so DIV yields -inf, ANDL takes it as set and LGLZ as below zero. LGE also finds
// 0.0 and -0.0 different, but an integer 0 is compared as a float and equals -0.0. OR on 1.0 works
// on 0x3F800000, which is 1065353216. Shift counts are taken modulo 32: 33 shifts by 1, -1 by 31.
// Integer results keep their low 32 bits, so 65536 x 65536 gives 0. DATACPY 39, 0, 2 would need
// cell 40, one past the last.
const InstructionCase arithmeticCases[] = {
    {"MovInteger", "MOV R1, 5", "int 5"},
    {"MovFloat", "MOV R1, 2.5", "float 2.5"},
    {"MovString", "MOV R1, \"ab\"", "string \"ab\""},
    {"MovMemory", "MOV R1, @6162ff@", "memory @6162ff@"},
    {"MovCopiesStrings", "MOV R1, \"ab\"\nMOV R2, R1\nSTRCAT R2, \"c\"", "string \"ab\""},
    {"MovOntoItself", "MOV R1, \"ab\"\nMOV R1, R1", "string \"ab\""},
    {"MovMissingCellReadsZero", "MOV R1, 7\nMOV R1, GLOBAL[100000]", "int 0"},
    {"MovToMissingCell", "MOV GLOBAL[100000], 1", "", ""},
    {"MovSpNeedsInteger", "MOV SP, 1.5", "", ""},
    {"MovBpSp", "MOV BP, 3\nMOV R1, BP", "int 3"},

    {"AddIntFloat", "MOV R1, 1\nADD R1, 2.5", "float 3.5"},
    {"AddFloatInt", "MOV R1, 1.5\nADD R1, 2", "float 3.5"},
    {"AddWraps", "MOV R1, 2147483647\nADD R1, 1", "int -2147483648"},
    {"AddString", "MOV R1, \"a\"\nADD R1, 1", "", ""},
    {"AddSp", "SUB SP, 3\nADD SP, 2\nMOV R1, SP\nADD SP, 1", "int 38"},
    {"SubMixed", "MOV R1, 5\nSUB R1, 0.5", "float 4.5"},
    {"SubSpBelowZero", "SUB SP, 1000", "", ""},
    {"MulWraps", "MOV R1, 65536\nMUL R1, 65536", "int 0"},
    {"MulMixed", "MOV R1, 3\nMUL R1, 0.5", "float 1.5"},

    {"DivTruncates", "MOV R1, -7\nDIV R1, 2", "int -3"},
    {"DivMixed", "MOV R1, 1\nDIV R1, 4.0", "float 0.25"},
    {"DivByZero", "MOV R1, 1\nDIV R1, 0", "", ""},
    {"DivByFloatZero", "MOV R1, 1\nDIV R1, 0.0", "", ""},
    {"DivFloatByIntZero", "MOV R1, 1.0\nDIV R1, 0", "", ""},
    {"DivByNegativeZero", "MOV R1, 1\nDIV R1, -0.0", "float -inf"},
    {"DivMostNegativeByMinusOne", "MOV R1, -2147483648\nDIV R1, -1", "int -2147483648"},
    {"ModSignOfDividend", "MOV R1, -7\nMOD R1, 3", "int -1"},
    {"ModByZero", "MOV R1, 7\nMOD R1, 0", "", ""},
    {"ModFloat", "MOV R1, 7.0\nMOD R1, 2", "", ""},
    {"ModMostNegative", "MOV R1, -2147483648\nMOD R1, -1", "int 0"},

    {"ShlMod32", "MOV R1, 1\nSHL R1, 33", "int 2"},
    {"ShlNegativeCount", "MOV R1, 1\nSHL R1, -1", "int -2147483648"},
    {"ShrArithmetic", "MOV R1, -8\nSHR R1, 1", "int -4"},
    {"ShrFloat", "MOV R1, 8.0\nSHR R1, 1", "", ""},
    {"And", "MOV R1, 12\nAND R1, 10", "int 8"},
    {"AndFloat", "MOV R1, 12\nAND R1, 1.0", "", ""},
    {"OrFloatPattern", "MOV R1, 1.0\nOR R1, 0", "int 1065353216"},
    {"XorPattern", "MOV R1, 6\nXOR R1, 3", "int 5"},
    {"AndlZeroFloat", "MOV R1, 0.0\nANDL R1, 1", "int 0"},
    {"AndlNegativeZeroIsSet", "MOV R1, -0.0\nANDL R1, 1", "int 1"},
    {"OrlBothZero", "MOV R1, 0\nORL R1, 0", "int 0"},
    {"OrlString", "MOV R2, \"a\"\nMOV R1, 0\nORL R1, R2", "", ""},

    {"PowNegativeIntExponent", "MOV R1, 3\nPOW R1, -2", "int 0"},
    {"PowZeroExponent", "MOV R1, 3\nPOW R1, 0", "int 1"},
    {"PowIntWraps", "MOV R1, 2\nPOW R1, 31", "int -2147483648"},
    {"PowIntByFloatHalf", "MOV R1, 4\nPOW R1, 0.5", "float 2"},
    {"PowFloatNegativeExponent", "MOV R1, 2.0\nPOW R1, -2.0", "float 0.25"},
    {"PowFloatIntegralExponent", "MOV R1, 1.5\nPOW R1, 2", "float 2.25"},
    {"PowHugeExponentOfOne", "MOV R1, -1.0\nPOW R1, 2147483647", "float -1"},
    {"PowHugeIntExponent", "MOV R1, 3\nPOW R1, 2147483647", "int -1431655765"},
    {"PowOverflowsToInfinity", "MOV R1, 2.0\nPOW R1, 1000000", "float inf"},
    {"PowString", "MOV R1, \"2\"\nPOW R1, 2", "", ""},

    {"Sin90", "SIN R1, 90", "float 1"},
    {"Sin450", "SIN R1, 450", "float 1"},
    {"Cos0", "COS R1, 0", "float 1"},
    {"SinOfString", "MOV R2, \"90\"\nSIN R1, R2", "", ""},
    {"SinReplacesString", "MOV R1, \"x\"\nSIN R1, 0", "float 0"},

    {"IntTruncates", "MOV R1, -3.7\nINT R1", "int -3"},
    {"IntOfInt", "MOV R1, 4\nINT R1", "int 4"},
    {"IntOutOfRange", "MOV R1, 1.0\nMUL R1, 10000000000.0\nINT R1", "int -2147483648"},
    {"IntOfString", "MOV R1, \"3\"\nINT R1", "", "INT transform error."},
    {"Flt", "MOV R1, 3\nFLT R1", "float 3"},
    {"FltOfMemory", "MOV R1, @00@\nFLT R1", "", "FLT transform error."},
    {"NegInt", "MOV R1, 5\nNEG R1", "int -5"},
    {"NegFloatZero", "MOV R1, 0.0\nNEG R1", "float -0"},
    {"NegString", "MOV R1, \"5\"\nNEG R1", "", "neg parameters error"},
    {"Inv", "MOV R1, 0\nINV R1", "int -1"},
    {"InvFloat", "MOV R1, 0.0\nINV R1", "", "inv parameters error"},
    {"NotZero", "MOV R1, 0\nNOT R1", "int 1"},
    {"NotNonZero", "MOV R1, -4\nNOT R1", "int 0"},
    {"NotFloat", "MOV R1, 1.0\nNOT R1", "", "not parameters error"},

    {"LgeIntFloatAsFloats", "LGE R1, 1, 1.0", "int 1"},
    {"LgeFloatZeroPatterns", "LGE R1, 0.0, -0.0", "int 0"},
    {"LgeIntAndNegativeZero", "LGE R1, 0, -0.0", "int 1"},
    {"LgeStrings", "LGE R1, \"ab\", \"ab\"", "int 1"},
    {"LgeStringAndInt", "LGE R1, \"1\", 1", "int 0"},
    {"LgeMemory", "MOV R2, @0102@\nMOV R3, @0102@\nLGE R1, R2, R3", "int 1"},
    {"LgeMemorySizes", "MOV R2, @0102@\nMOV R3, @010200@\nLGE R1, R2, R3", "int 0"},
    {"LgneMixedKinds", "LGNE R1, \"1\", 1", "int 1"},
    {"LgneIntFloat", "LGNE R1, 2, 2.0", "int 0"},
    {"LgeNotWritable", "LGE 1, 1, 1", "", ""},
    {"LgzZero", "MOV R1, 0\nLGZ R1", "int 1"},
    {"LglzNegativeZero", "MOV R1, -0.0\nLGLZ R1", "int 1"},
    {"LggezNegativeZero", "MOV R1, -0.0\nLGGEZ R1", "int 0"},
    {"LggzFloat", "MOV R1, 0.5\nLGGZ R1", "int 1"},
    {"LglezPositive", "MOV R1, 3\nLGLEZ R1", "int 0"},
    {"LgzString", "MOV R1, \"\"\nLGZ R1", "", "LGZ parameters error"},
    {"LglezString", "MOV R1, \"\"\nLGLEZ R1", "", "LGLEZ parameters error"},

    {"DatacpyCopies",
     "MOV GLOBAL[0], 1\nMOV GLOBAL[1], \"b\"\nDATACPY 4, 0, 2\nSTRCAT GLOBAL[1], \"x\"\n"
     "MOV R1, GLOBAL[5]",
     "string \"b\""},
    {"DatacpyOverlapForward",
     "MOV GLOBAL[0], 1\nMOV GLOBAL[1], 2\nMOV GLOBAL[2], 3\nDATACPY 1, 0, 3\nMOV R1, GLOBAL[3]",
     "int 3"},
    {"DatacpyOverlapBackward",
     "MOV GLOBAL[1], 1\nMOV GLOBAL[2], 2\nMOV GLOBAL[3], 3\nDATACPY 0, 1, 3\nMOV R1, GLOBAL[0]\n"
     "ADD R1, GLOBAL[2]",
     "int 4"},
    {"DatacpyNothing", "MOV R1, 9\nDATACPY 0, 1, -5", "int 9"},
    {"DatacpyPastEnd", "DATACPY 39, 0, 2", "", "Out of memory access"},
    {"DatacpyNegativeStart", "DATACPY 0, -1, 1", "", "Out of memory access"},
    {"DatacpyTypes", "MOV R2, \"2\"\nDATACPY 0, 1, R2", "", "datacpy parameters error"},
};

// ValuesIn takes the length from the array, so a new row becomes a test without further edits. The
// last argument builds the test's name from the row, and GoogleTest requires such names to be
// unique within the suite and made of letters, digits and underscores. A row name that repeats or
// contains a space or a dash stops the test program instead of failing one case.
INSTANTIATE_TEST_SUITE_P(Instructions, Arithmetic, ::testing::ValuesIn(arithmeticCases), caseName);

}  // namespace
