// The instruction table: every opcode once with one operand count, the operand set masks, the
// kind-to-class map and decoding at the edges of the code.

#include "script/opcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The tests read the instruction table directly and compare it with the functions that look things
// up in it, so a changed row shows wherever the two disagree. The first two walk the rows and
// search by mnemonic; the next two fix the numeric operand masks and the class of each operand
// kind. The last decodes a hand-built byte array at chosen offsets, reusing one result struct
// between calls.
TEST(Opcodes, TableHoldsEveryOpcodeWithOneOperandCount) {
    std::set<int> seen;
    for (const InstructionInfo& info : instructionTable) {
        ASSERT_GE(info.opcode, firstOpcode);
        ASSERT_LE(info.opcode, lastOpcode);
        // A set absorbs repeated opcodes, so the count below is of distinct ones and rows may
        // share an opcode.
        seen.insert(info.opcode);
        EXPECT_EQ(opcodeOperandCount(info.opcode), info.operandCount) << info.mnemonic;
        EXPECT_STREQ(opcodeMnemonic(info.opcode), info.mnemonic);
        EXPECT_LT(std::strlen(info.mnemonic), 16u);
        // Operand slots fill from the left: with two operands, classes 0 and 1 must be nonzero and
        // class 2 zero.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(info.classes[k] == 0, k >= info.operandCount);
    }
    EXPECT_EQ(seen.size(), 66u);
    EXPECT_EQ(opcodeOperandCount(0), -1);
    EXPECT_EQ(opcodeOperandCount(67), -1);
    EXPECT_EQ(opcodeMnemonic(0), nullptr);
    // Four bytes for the opcode and kinds, then four per operand: 4 for none, 16 for three. An
    // unknown opcode gives 0, so code stepping by this length has to test for it.
    EXPECT_EQ(instructionLength(OpRet), 4);
    EXPECT_EQ(instructionLength(OpStrrep), 16);
    EXPECT_EQ(instructionLength(200), 0);
}

TEST(Opcodes, TableOrderAndTheRepeatedMnemonic) {
    EXPECT_EQ(findInstruction("MOV"), 0);
    EXPECT_EQ(findInstruction("ANDL"), 9);
    EXPECT_EQ(findInstruction("SIGNAL"), instructionTableSize - 1);
    EXPECT_EQ(findInstruction("mov"), -1);
    int first = findInstruction("MEMTRM");
    // Searching by name stops at the first row, so the second form is reached only by continuing
    // from that index.
    int second = nextInstructionWithMnemonic(first);
    ASSERT_GE(second, 0);
    EXPECT_EQ(instructionTable[first].classes[0], static_cast<uint32_t>(SetLoc));
    EXPECT_EQ(instructionTable[second].classes[0], static_cast<uint32_t>(SetInt));
    EXPECT_EQ(std::string(instructionTable[second + 1].mnemonic), "DATACPY");
    EXPECT_EQ(nextInstructionWithMnemonic(second), -1);
    EXPECT_EQ(nextInstructionWithMnemonic(0), -1);
}

TEST(Opcodes, OperandSetsHaveTheirMasks) {
    // The masks overlap by design: SetInt 29 and SetFlt 30 both contain SetLoc 28, and together
    // they make SetNum 31.
    const uint32_t sets[][2] = {
        {SetLoc, 28},      {SetInt, 29},      {SetFlt, 30},       {SetNum, 31},
        {SetStrloc, 60},   {SetStrint, 61},   {SetVal, 63},       {SetTarget, 93},
        {SetCallee, 220},  {SetMemloc, 284},  {SetCell, 24},      {SetMovdst, 3612},
        {SetMovsrc, 3903}, {SetAddsrc, 3615}, {SetPushsrc, 3199}, {SetPopdst, 3100},
    };
    for (const auto& s : sets) EXPECT_EQ(s[0], s[1]);
}

TEST(Opcodes, KindsMapToTheirClasses) {
    const uint32_t expected[21] = {
        ClassInteger, ClassFloat, ClassRegister, ClassNone,   ClassLocal,  ClassLocal,  ClassLocal,
        ClassLocal,   ClassNone,  ClassGlobal,   ClassGlobal, ClassGlobal, ClassGlobal, ClassGlobal,
        ClassString,  ClassLabel, ClassHost,     ClassMemory, ClassBp,     ClassSp,     ClassIp,
    };
    for (int k = 0; k < 21; ++k) EXPECT_EQ(kindClass(static_cast<uint8_t>(k)), expected[k]) << k;
    EXPECT_EQ(kindClass(21), static_cast<uint32_t>(ClassNone));
}

TEST(Opcodes, DecodingStaysInsideTheCode) {
    // One opcode byte, three kind bytes, then little-endian 32-bit values: FE FF FF FF reads as
    // -2. MOV fills bytes 0 to 11, RET 12 to 15, and JMP starts at 16 but would need 24 of the 23
    // bytes.
    const uint8_t code[] = {OpMov, KindRegister, KindInteger, 0, 1, 0,     0, 0, 0xFE, 0xFF, 0xFF,
                            0xFF,  OpRet,        0,           0, 0, OpJmp, 0, 0, 0,    9,    0,
                            0};
    DecodedInstruction d;
    ASSERT_TRUE(decodeInstruction(code, sizeof(code), 0, d));
    EXPECT_EQ(d.opcode, OpMov);
    EXPECT_EQ(d.length, 12);
    EXPECT_EQ(d.kinds[0], KindRegister);
    EXPECT_EQ(d.values[0], 1);
    EXPECT_EQ(d.values[1], -2);
    ASSERT_TRUE(decodeInstruction(code, sizeof(code), 12, d));
    EXPECT_EQ(d.opcode, OpRet);
    EXPECT_EQ(d.operandCount, 0);
    // The JMP's value would run one byte past the end.
    EXPECT_FALSE(decodeInstruction(code, sizeof(code), 16, d));
    EXPECT_FALSE(decodeInstruction(code, sizeof(code), sizeof(code), d));
    EXPECT_FALSE(decodeInstruction(code, 14, 12, d));
    const uint8_t bad[] = {0, 0, 0, 0, 67, 0, 0, 0};
    EXPECT_FALSE(decodeInstruction(bad, sizeof(bad), 0, d));
    EXPECT_FALSE(decodeInstruction(bad, sizeof(bad), 4, d));
    // A refused decode still stores the opcode it read.
    EXPECT_EQ(d.opcode, 67);
}

}  // namespace
