// The instruction table: every opcode once with one operand count, the operand set masks, the
// kind-to-class map and decoding at the edges of the code.

#include "script/machine/opcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

TEST(Opcodes, TableHoldsEveryOpcodeWithOneOperandCount) {
    // A set, because MEMTRM has two rows with the same opcode: 67 rows give 66 different opcodes.
    std::set<int> seen;
    for (const InstructionInfo& info : instructionTable) {
        ASSERT_GE(info.opcode, firstOpcode);
        ASSERT_LE(info.opcode, lastOpcode);
        seen.insert(info.opcode);
        EXPECT_EQ(opcodeOperandCount(info.opcode), info.operandCount) << info.mnemonic;
        EXPECT_STREQ(opcodeMnemonic(info.opcode), info.mnemonic);
        EXPECT_LT(std::strlen(info.mnemonic), 16u);
        // Used operands must have a non-empty mask and unused ones a mask of 0. With two operands,
        // classes[0] and classes[1] are non-zero and classes[2] is 0.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(info.classes[k] == 0, k >= info.operandCount);
    }
    EXPECT_EQ(seen.size(), 66u);
    EXPECT_EQ(opcodeOperandCount(0), -1);
    EXPECT_EQ(opcodeOperandCount(67), -1);
    EXPECT_EQ(opcodeMnemonic(0), nullptr);
    // An instruction is 4 bytes plus 4 for each operand, so RET is 4 and STRREP with three
    // operands is 16. A byte that is no opcode gives 0, which the reference interpreter uses to
    // recognise bad code.
    EXPECT_EQ(instructionLength(OpRet), 4);
    EXPECT_EQ(instructionLength(OpStrrep), 16);
    EXPECT_EQ(instructionLength(200), 0);
}

TEST(Opcodes, TableOrderAndTheRepeatedMnemonic) {
    EXPECT_EQ(findInstruction("MOV"), 0);
    // Table positions are not opcodes: ANDL stands at index 9, but its opcode is 12.
    EXPECT_EQ(findInstruction("ANDL"), 9);
    EXPECT_EQ(findInstruction("SIGNAL"), instructionTableSize - 1);
    // Mnemonics match by exact case, unlike the export names that start looks up.
    EXPECT_EQ(findInstruction("mov"), -1);
    int first = findInstruction("MEMTRM");
    // The search goes on after the given row, so the second MEMTRM row can be tried when the
    // operands do not fit the first. It returns -1 once no later row has the same mnemonic.
    int second = nextInstructionWithMnemonic(first);
    ASSERT_GE(second, 0);
    EXPECT_EQ(instructionTable[first].classes[0], static_cast<uint32_t>(SetLoc));
    EXPECT_EQ(instructionTable[second].classes[0], static_cast<uint32_t>(SetInt));
    EXPECT_EQ(std::string(instructionTable[second + 1].mnemonic), "DATACPY");
    EXPECT_EQ(nextInstructionWithMnemonic(second), -1);
    EXPECT_EQ(nextInstructionWithMnemonic(0), -1);
}

// The table as the language defines it, written out in plain numbers (sets: loc 28, int 29,
// flt 30, num 31, strloc 60, strint 61, val 63, target 93, callee 220, memloc 284, cell 24,
// movdst 3612, movsrc 3903, addsrc 3615, pushsrc 3199, popdst 3100), so that a wrong opcode,
// mask or position shows here even where every derived test agrees with the table.
TEST(Opcodes, TableMatchesTheLanguageEntryByEntry) {
    struct Row {
        const char* mnemonic;
        int opcode;
        // Masks for the first, second and third operand, with 0 where the instruction has none.
        uint32_t a, b, c;
    };
    const Row rows[] = {
        {"MOV", 1, 3612, 3903, 0},   {"ADD", 2, 3612, 3615, 0},     {"SUB", 3, 3612, 31, 0},
        {"DIV", 4, 28, 31, 0},       {"MUL", 5, 28, 31, 0},         {"MOD", 6, 28, 29, 0},
        {"SHL", 7, 28, 29, 0},       {"SHR", 8, 28, 29, 0},         {"AND", 9, 28, 31, 0},
        {"ANDL", 12, 28, 31, 0},     {"ORL", 13, 28, 31, 0},        {"OR", 10, 28, 31, 0},
        {"XOR", 11, 28, 31, 0},      {"POW", 14, 28, 31, 0},        {"SIN", 15, 28, 31, 0},
        {"COS", 16, 28, 31, 0},      {"INT", 17, 28, 0, 0},         {"FLT", 18, 28, 0, 0},
        {"STRLEN", 19, 28, 60, 0},   {"STRCAT", 20, 28, 60, 0},     {"STRREP", 21, 28, 60, 60},
        {"STRCHR", 22, 28, 60, 29},  {"STRTOI", 23, 28, 60, 0},     {"STRTOF", 24, 28, 60, 0},
        {"STRFRI", 25, 28, 29, 0},   {"STRFRF", 26, 28, 30, 0},     {"STRTMEM", 30, 28, 0, 0},
        {"STRSET", 27, 28, 29, 61},  {"STRFIND", 28, 28, 60, 60},   {"STRCUT", 29, 28, 29, 29},
        {"ASC", 31, 28, 60, 0},      {"MEMBYTE", 32, 28, 29, 284},  {"MEMSET", 33, 28, 29, 31},
        {"MEMTRM", 36, 28, 29, 29},  {"MEMFIND", 34, 28, 284, 284}, {"MEMLEN", 35, 28, 284, 0},
        {"MEMCAT", 37, 28, 284, 0},  {"MEMTSTR", 38, 28, 0, 0},     {"MEMTRM", 36, 29, 29, 29},
        {"DATACPY", 39, 29, 29, 29}, {"NEG", 42, 28, 0, 0},         {"INV", 40, 28, 0, 0},
        {"NOT", 41, 28, 0, 0},       {"JMP", 43, 93, 0, 0},         {"JE", 44, 63, 63, 93},
        {"JNE", 45, 63, 63, 93},     {"JLE", 47, 63, 63, 93},       {"JGE", 46, 63, 63, 93},
        {"JL", 49, 63, 63, 93},      {"JG", 48, 63, 63, 93},        {"LGE", 50, 93, 63, 63},
        {"LGNE", 51, 93, 63, 63},    {"LGZ", 52, 28, 0, 0},         {"LGGZ", 53, 28, 0, 0},
        {"LGGEZ", 54, 28, 0, 0},     {"LGLZ", 55, 28, 0, 0},        {"LGLEZ", 56, 28, 0, 0},
        {"CALL", 57, 220, 0, 0},     {"PUSH", 58, 3199, 0, 0},      {"POP", 59, 3100, 0, 0},
        {"POPN", 60, 29, 0, 0},      {"ADR", 61, 28, 24, 0},        {"RET", 62, 0, 0, 0},
        {"NOP", 63, 0, 0, 0},        {"BPX", 64, 0, 0, 0},          {"WAIT", 65, 29, 0, 0},
        {"SIGNAL", 66, 29, 29, 0},
    };
    // An ASSERT, because the loop below reads both tables at the same index and must not run past
    // the shorter one.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(instructionTableSize));
    for (int i = 0; i < instructionTableSize; ++i) {
        const InstructionInfo& info = instructionTable[i];
        const Row& r = rows[i];
        EXPECT_STREQ(info.mnemonic, r.mnemonic) << i;
        EXPECT_EQ(info.opcode, r.opcode) << r.mnemonic;
        EXPECT_EQ(info.classes[0], r.a) << r.mnemonic;
        EXPECT_EQ(info.classes[1], r.b) << r.mnemonic;
        EXPECT_EQ(info.classes[2], r.c) << r.mnemonic;
        // The count follows from the masks: STRCHR with 28, 60 and 29 has three operands, while
        // RET with 0, 0 and 0 has none.
        EXPECT_EQ(info.operandCount, (r.a != 0) + (r.b != 0) + (r.c != 0)) << r.mnemonic;
    }
}

// Sets are unions of class bits, so they combine with OR: 29 | 30 = 31 means that SetNum accepts
// exactly what SetInt and SetFlt accept between them. Changing one class bit changes several of
// these numbers at once.
TEST(Opcodes, OperandSetsHaveTheirMasks) {
    const uint32_t sets[][2] = {
        {SetLoc, 28},      {SetInt, 29},      {SetFlt, 30},       {SetNum, 31},
        {SetStrloc, 60},   {SetStrint, 61},   {SetVal, 63},       {SetTarget, 93},
        {SetCallee, 220},  {SetMemloc, 284},  {SetCell, 24},      {SetMovdst, 3612},
        {SetMovsrc, 3903}, {SetAddsrc, 3615}, {SetPushsrc, 3199}, {SetPopdst, 3100},
    };
    for (const auto& s : sets) EXPECT_EQ(s[0], s[1]);
}

TEST(Opcodes, KindsMapToTheirClasses) {
    // Indexed by the kind byte. Kinds 3 and 8 belong to no class, and 21 is the first value past
    // the end. BP, SP and IP take 18 to 20 without a gap, and the reference interpreter tests them
    // as one range.
    const uint32_t expected[21] = {
        ClassInteger, ClassFloat, ClassRegister, ClassNone,   ClassLocal,  ClassLocal,  ClassLocal,
        ClassLocal,   ClassNone,  ClassGlobal,   ClassGlobal, ClassGlobal, ClassGlobal, ClassGlobal,
        ClassString,  ClassLabel, ClassHost,     ClassMemory, ClassBp,     ClassSp,     ClassIp,
    };
    for (int k = 0; k < 21; ++k) EXPECT_EQ(kindClass(static_cast<uint8_t>(k)), expected[k]) << k;
    EXPECT_EQ(kindClass(21), static_cast<uint32_t>(ClassNone));
}

TEST(Opcodes, DecodingStaysInsideTheCode) {
    // 23 bytes: a MOV at 0, a RET at 12 and a JMP at 16 that would need 24. The MOV's second value
    // is FE FF FF FF, which reads back as -2.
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
    // With the size given as 14, the RET's first byte is inside the code but its 4 bytes are not,
    // so a check of the start address alone would not do.
    EXPECT_FALSE(decodeInstruction(code, 14, 12, d));
    const uint8_t bad[] = {0, 0, 0, 0, 67, 0, 0, 0};
    EXPECT_FALSE(decodeInstruction(bad, sizeof(bad), 0, d));
    EXPECT_FALSE(decodeInstruction(bad, sizeof(bad), 4, d));
    // The opcode is filled in even when decoding fails, so the caller can still tell which byte
    // was refused.
    EXPECT_EQ(d.opcode, 67);
}

}  // namespace
