// The assembler: operand classes and their encodings, table order and retries, definitions,
// labels and fix-ups, the string and memory tables, the failures with their lines and reasons,
// and the image bytes of a small program.

#include "script/assembler/assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/machine/opcodes.h"

namespace {

// view is opened on the bytes of image, so image must stay unchanged while view is read. Returning
// an Assembled keeps them in place, because moving a vector keeps its buffer.
struct Assembled {
    bool ok = false;
    AssemblyError error;
    std::vector<uint8_t> image;
    ImageView view;
    std::vector<DecodedInstruction> code;
};

class AssemblerTest : public ::testing::Test {
protected:
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 22);
    MemoryPool pool;

    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    // Assembles text and decodes the image; the pool must hold only the output afterwards.
    Assembled run(const std::string& text) {
        Assembled a;
        // The output buffer takes one block once it has capacity and none before that, so a
        // further live block after assemble is one the assembler kept.
        uint32_t live = pool.liveCount;
        ByteBuffer out;
        out.init(&pool);
        a.ok = assemble(&pool, text.c_str(), out, &a.error);
        EXPECT_EQ(pool.liveCount, live + (out.capacity > 0 ? 1u : 0u)) << text;
        a.image.assign(out.data, out.data + out.size);
        out.release();
        if (!a.ok) {
            EXPECT_TRUE(a.image.empty()) << text;
            return a;
        }
        EXPECT_TRUE(a.view.open(a.image.data(), static_cast<uint32_t>(a.image.size()))) << text;
        for (uint32_t ip = 0; ip < a.view.header.codeSize;) {
            DecodedInstruction d;
            // ip moves by the decoded length, so code that cannot be decoded has to end the loop.
            // The instructions found up to there are still returned.
            if (!decodeInstruction(a.view.code, a.view.header.codeSize, ip, d)) {
                ADD_FAILURE() << "undecodable code at " << ip;
                break;
            }
            a.code.push_back(d);
            ip += static_cast<uint32_t>(d.length);
        }
        return a;
    }

    // The single instruction text assembles to.
    DecodedInstruction one(const std::string& text) {
        Assembled a = run(text);
        EXPECT_TRUE(a.ok) << text << ": " << a.error.reason;
        EXPECT_EQ(a.code.size(), 1u) << text;
        // The checks above do not stop the test, so an empty list yields a default instruction
        // instead of an access to element 0.
        return a.code.empty() ? DecodedInstruction{} : a.code[0];
    }
};

// A float operand is held as its bit pattern in the integer value field. memcpy carries the bits
// over without the undefined behaviour of reading through a cast pointer.
int32_t bitsOf(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST_F(AssemblerTest, OperandClassesEncodeTheirKindAndValue) {
    // For a cell the value is the innermost number: the cell itself, the register, or the cell
    // that holds the index. GLOBAL[BP+4] has the same encoding as GLOBAL[LOCAL[4]], and GLOBAL[BP]
    // means offset 0. A string or memory operand holds an offset into its table, 0 for the first
    // entry. 0X100000005 keeps its low 32 bits, which are 5, and the byte E9 counts as 233, not as
    // a negative char.
    struct Case {
        const char* operand;
        uint8_t kind;
        int32_t value;
    } cases[] = {
        {"5", KindInteger, 5},
        {"-7", KindInteger, -7},
        {"0X10", KindInteger, 16},
        {"0xff", KindInteger, 255},
        {"0XFFFFFFFF", KindInteger, -1},
        {"0X100000005", KindInteger, 5},  // hex digits wrap without a check
        {"'a'", KindInteger, 'a'},
        {"'ab'", KindInteger, 'a'},
        {"'\xE9'", KindInteger, 0xE9},
        {"1.5", KindFloat, bitsOf(1.5f)},
        {"-0.25", KindFloat, bitsOf(-0.25f)},
        {"R3", KindRegister, 3},
        {"r7", KindRegister, 7},
        {"LOCAL[2]", KindLocal, 2},
        {"LOCAL[-2]", KindLocal, -2},
        {"LOCAL[R3]", KindLocalRegister, 3},
        {"LOCAL[GLOBAL[4]]", KindLocalGlobal, 4},
        {"LOCAL[LOCAL[0X5]]", KindLocalLocal, 5},
        {"local[1]", KindLocal, 1},
        {"GLOBAL[0X10]", KindGlobal, 16},
        {"GLOBAL[R1]", KindGlobalRegister, 1},
        {"GLOBAL[GLOBAL[3]]", KindGlobalGlobal, 3},
        {"GLOBAL[LOCAL[3]]", KindGlobalLocal, 3},
        {"GLOBAL[BP+4]", KindGlobalLocal, 4},
        {"GLOBAL[BP]", KindGlobalLocal, 0},
        {"GLOBAL[SP+2]", KindGlobalStack, 2},
        {"GLOBAL[SP]", KindGlobalStack, 0},
        {"\"text\"", KindString, 0},
        {"@0102@", KindMemory, 0},
        {"IP", KindIp, 0},
        {"SP", KindSp, 0},
        {"bp", KindBp, 0},
    };
    for (const Case& c : cases) {
        DecodedInstruction d = one(std::string("MOV R0,") + c.operand);
        EXPECT_EQ(d.opcode, OpMov) << c.operand;
        EXPECT_EQ(d.kinds[1], c.kind) << c.operand;
        EXPECT_EQ(d.values[1], c.value) << c.operand;
    }
}

TEST_F(AssemblerTest, ClassesAreDecidedInTheirOrder) {
    // A register, SP and a number win over a label of the same name; a definition comes first.
    EXPECT_EQ(one("R1:\nPUSH R1").kinds[0], KindRegister);
    EXPECT_EQ(one("SP:\nPUSH SP").kinds[0], KindSp);
    // R1 alone would be a register, but the definition is looked up first and turns it into LOOP,
    // a label at address 0. Label operands are encoded as plain integers.
    DecodedInstruction d = one("ASSUME R1 LOOP\nLOOP:\nPUSH R1");
    EXPECT_EQ(d.kinds[0], KindInteger);
    EXPECT_EQ(d.values[0], 0);
    d = one("CALL $PRINT");
    EXPECT_EQ(d.kinds[0], KindHost);
    EXPECT_EQ(d.values[0], 0);
    // "$1X" is no host name and "0X" without digits no number.
    EXPECT_STREQ(run("CALL $1X").error.reason, "operand $1X has no class");
    EXPECT_STREQ(run("PUSH 0X").error.reason, "operand 0X has no class");
}

TEST_F(AssemblerTest, SpellingAndSpacingDoNotChangeTheCode) {
    Assembled a = run("mov r1, 5");
    Assembled b = run("MOV R1,5");
    Assembled c = run("  Mov\tR1 ,  5   ; five\n\n");
    // Failed runs have empty images that would compare equal, so the three must have succeeded
    // before the comparison means anything.
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.image, c.image);
    ASSERT_EQ(a.view.header.codeSize, 12u);
    // The last eight bytes are the operand values 1 and 5, four bytes each, low byte first.
    const uint8_t expected[12] = {1, 2, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a.view.code, expected, 12), 0);
}

TEST_F(AssemblerTest, EntriesOfOneMnemonicAreTriedInTableOrder) {
    DecodedInstruction first = one("MEMTRM R1,0,4");
    DecodedInstruction second = one("MEMTRM 1,2,3");
    EXPECT_EQ(first.opcode, OpMemtrm);
    EXPECT_EQ(first.kinds[0], KindRegister);
    EXPECT_EQ(second.opcode, OpMemtrm);
    EXPECT_EQ(second.kinds[0], KindInteger);
    EXPECT_EQ(second.values[0], 1);
    // When no entry fits, the reason is that of the last entry tried.
    Assembled bad = run("MEMTRM \"a\",1,2");
    EXPECT_FALSE(bad.ok);
    EXPECT_STREQ(bad.error.reason, "MEMTRM does not take \"a\" as operand 1");
}

TEST_F(AssemblerTest, EveryOperandSetAcceptsExactlyItsClasses) {
    // One operand of each class, and for every table entry and position whether it assembles.
    const char* samples[12] = {"1", "1.5", "R1",   "LOCAL[1]", "GLOBAL[1]", "\"s\"",
                               "L", "$H",  "@00@", "IP",       "SP",        "BP"};
    // Bit c of a class mask belongs to samples[c], so the samples must stay in the order of the
    // class bits. The string sample at index 5, for example, is checked against 1 << 5 = 32.
    for (int32_t e = 0; e < instructionTableSize; ++e) {
        const InstructionInfo& info = instructionTable[e];
        if (findInstruction(info.mnemonic) != e) continue;  // later entries: tried by the first
        for (int32_t pos = 0; pos < info.operandCount; ++pos) {
            for (int32_t c = 0; c < 12; ++c) {
                // The label gives the sample L something to resolve to; without it that operand
                // would have no class.
                std::string text = "L:\n" + std::string(info.mnemonic);
                for (int32_t k = 0; k < info.operandCount; ++k) {
                    text += k == 0 ? " " : ",";
                    // The other positions get an operand every entry of the mnemonic takes.
                    text += k == pos ? samples[c] : "LOCAL[1]";
                }
                // A statement assembles if one entry of its mnemonic fits, so the masks of those
                // entries are joined for this position. This holds only because the filler operand
                // suits them in the other positions.
                uint32_t accepted = 0;
                for (int32_t i = e; i >= 0; i = nextInstructionWithMnemonic(i)) {
                    accepted |= instructionTable[i].classes[pos];
                }
                bool expected = (accepted & (1u << c)) != 0;
                EXPECT_EQ(run(text).ok, expected) << text;
            }
        }
    }
}

TEST_F(AssemblerTest, DefinitionsReplaceOperandsAndCellInnerTexts) {
    EXPECT_EQ(one("ASSUME N 3\nMOV R1,N").values[1], 3);
    // Two replacements are needed: CELL becomes LOCAL[N], then the text inside the brackets
    // becomes 3.
    DecodedInstruction d = one("ASSUME N 3\nASSUME CELL LOCAL[N]\nMOV R1,CELL");
    EXPECT_EQ(d.kinds[1], KindLocal);
    EXPECT_EQ(d.values[1], 3);
    d = one("ASSUME N 0X20\nMOV R1,GLOBAL[LOCAL[N]]");
    EXPECT_EQ(d.kinds[1], KindGlobalLocal);
    EXPECT_EQ(d.values[1], 32);
    d = one("ASSUME P $print\nCALL P");
    EXPECT_EQ(d.kinds[0], KindHost);

    // A definition holds from its line on and into the second pass, so a later one also
    // serves the lines above it; redefinitions take effect line by line.
    Assembled a =
        run("MOV R1,X\nASSUME X 1\nMOV R2,X\nASSUME X 2\nMOV R3,X\nMOV R4,LOCAL[Y]\n"
            "ASSUME Y 6");
    ASSERT_TRUE(a.ok) << a.error.reason;
    ASSERT_EQ(a.code.size(), 4u);
    // The first pass ends with X = 2 and the second starts with that value, so the first MOV gets
    // 2. The ASSUME after it sets 1 for the second MOV, and the next one sets 2 again for the
    // third.
    EXPECT_EQ(a.code[0].values[1], 2);
    EXPECT_EQ(a.code[1].values[1], 1);
    EXPECT_EQ(a.code[2].values[1], 2);
    EXPECT_EQ(a.code[3].kinds[1], KindLocal);
    EXPECT_EQ(a.code[3].values[1], 6);
}

// A chain of `steps` replacements ending in the number 7.
std::string chain(int32_t steps) {
    std::string text;
    for (int32_t i = 0; i < steps; ++i) {
        text += "ASSUME A" + std::to_string(i) + " ";
        text += i + 1 < steps ? "A" + std::to_string(i + 1) : std::string("7");
        text += "\n";
    }
    return text;
}

TEST_F(AssemblerTest, ReplacementChainsStopAt255Steps) {
    EXPECT_EQ(one(chain(254) + "MOV R1,A0").values[1], 7);
    // The limit counts replacements and does not look for a repeated name: a chain of 255 that
    // ends in a number is refused with the same reason as a real circle. The error falls on the
    // statement that uses the name, here 256 after 255 definitions.
    Assembled longChain = run(chain(255) + "MOV R1,A0");
    EXPECT_FALSE(longChain.ok);
    EXPECT_STREQ(longChain.error.reason, "definitions starting at A0 run in a circle");
    EXPECT_EQ(longChain.error.line, 256);
    Assembled circle = run("ASSUME X Y\nASSUME Y X\nMOV R1,X");
    EXPECT_FALSE(circle.ok);
    EXPECT_STREQ(circle.error.reason, "definitions starting at X run in a circle");
    EXPECT_EQ(circle.error.line, 3);
    EXPECT_FALSE(run(chain(255) + "MOV R1,LOCAL[A0]").ok);
}

TEST_F(AssemblerTest, LabelsResolveForwardAndBackward) {
    Assembled a = run("JMP END\nTOP: MOV R1,2\nJE R1,2,TOP\nEND:\nPUSH END\nCALL TOP\nRET");
    ASSERT_TRUE(a.ok) << a.error.reason;
    ASSERT_EQ(a.code.size(), 6u);
    // JMP 8 bytes, MOV 12, JE 16: TOP = 8, END = 36.
    EXPECT_EQ(a.code[0].kinds[0], KindInteger);
    EXPECT_EQ(a.code[0].values[0], 36);
    EXPECT_EQ(a.code[2].kinds[2], KindInteger);
    EXPECT_EQ(a.code[2].values[2], 8);
    EXPECT_EQ(a.code[3].values[0], 36);
    EXPECT_EQ(a.code[4].values[0], 8);
    // Plain labels are not exported; that takes EXPORT FUNCTION.
    EXPECT_EQ(a.view.header.exportCount, 0u);
}

TEST_F(AssemblerTest, ExportsKeepDefinitionOrderAndCutLongNames) {
    // An export entry has 48 bytes for the name, room for 47 characters and the closing zero. Only
    // the exported copy is cut: JMP with all 60 characters still finds the label at 12.
    std::string longName(60, 'N');
    Assembled a =
        run("FUNCTION HELPER:\nNOP\nEXPORT FUNCTION _BOOT:\nRET\nexport function main:"
            "\nNOP\n1ABC:\nA.B:\n:\nEXPORT FUNCTION " +
            longName + ":\nJMP " + longName);
    ASSERT_TRUE(a.ok) << a.error.reason;
    // HELPER, 1ABC, A.B and the label with no name at all are accepted but lack EXPORT, so three
    // entries remain. Names are folded to upper case, main becoming MAIN.
    ASSERT_EQ(a.view.header.exportCount, 3u);
    EXPECT_STREQ(a.view.exportName(0), "_BOOT");
    EXPECT_EQ(a.view.exportAddress(0), 4u);
    EXPECT_STREQ(a.view.exportName(1), "MAIN");
    EXPECT_EQ(a.view.exportAddress(1), 8u);
    EXPECT_EQ(std::string(a.view.exportName(2)), longName.substr(0, 47));
    EXPECT_EQ(a.view.exportAddress(2), 12u);
    EXPECT_EQ(a.code.back().values[0], 12);
}

TEST_F(AssemblerTest, StringsAreUnescapedAndStoredOnce) {
    Assembled a =
        run("PUSH \"a\\tb\"\nPUSH \"Cd\"\nPUSH \"a\\tb\"\n"
            "PUSH \"\\n\\N\\r\\R\\t\\T\\\"\\\\\\q\"\nPUSH \"\"");
    ASSERT_TRUE(a.ok) << a.error.reason;
    ASSERT_EQ(a.code.size(), 5u);
    // Each string takes its length plus a closing zero: a, tab and b fill 0 to 3, Cd fills 4 to 6,
    // and the escapes start at 7. Those give 10 characters, as the unknown escape \q keeps its
    // backslash, so the last string starts at 7 + 11 = 18. The third PUSH reuses offset 0.
    EXPECT_EQ(a.code[0].values[0], 0);
    EXPECT_EQ(a.code[1].values[0], 4);
    EXPECT_EQ(a.code[2].values[0], 0);
    EXPECT_EQ(a.code[3].values[0], 7);
    EXPECT_EQ(a.code[4].values[0], 18);
    std::string table(a.view.strings, a.view.header.stringSize);
    EXPECT_EQ(table, std::string("a\tb\0Cd\0\n\n\r\r\t\t\"\\\\q\0\0", 19));
}

TEST_F(AssemblerTest, MemoryConstantsKeepEveryEntryAndReferToTheFirstEqualOne) {
    Assembled a = run("MOV R1,@0aFF@\nMOV R1,@@\nMOV R1,@0AFF@\nMEMCAT R1,@01@");
    ASSERT_TRUE(a.ok) << a.error.reason;
    // An entry is a four-byte length followed by its bytes: 4 + 2 = 6 for the first and 4 for @@.
    // The third equals the first and refers to offset 0, yet still takes 6 bytes from 10 on, which
    // moves the fourth to 16.
    EXPECT_EQ(a.code[0].values[1], 0);
    EXPECT_EQ(a.code[1].values[1], 6);
    EXPECT_EQ(a.code[2].values[1], 0);
    EXPECT_EQ(a.code[3].values[1], 16);
    const uint8_t expected[21] = {2, 0, 0, 0,    0x0A, 0xFF, 0, 0, 0, 0, 2,
                                  0, 0, 0, 0x0A, 0xFF, 1,    0, 0, 0, 1};
    ASSERT_EQ(a.view.header.memorySize, sizeof(expected));
    EXPECT_EQ(std::memcmp(a.view.memory, expected, sizeof(expected)), 0);
}

TEST_F(AssemblerTest, HostsAreListedOnceInOrderOfFirstUse) {
    std::string text;
    const char* names[] = {"$MoveLeft", "$FIRE", "$movel", "$FIRE", "$MOVELEFT"};
    // Ten calls run through the five spellings twice. Folding to upper case makes $MoveLeft and
    // $MOVELEFT one host, while $movel, a mere prefix of it, keeps its own entry because names are
    // compared in full.
    for (int32_t i = 0; i < 10; ++i) text += std::string("CALL ") + names[i % 5] + "\n";
    Assembled a = run(text);
    ASSERT_TRUE(a.ok) << a.error.reason;
    ASSERT_EQ(a.view.header.hostCount, 3u);
    EXPECT_STREQ(a.view.hostName(0), "$MOVELEFT");
    EXPECT_STREQ(a.view.hostName(1), "$FIRE");
    EXPECT_STREQ(a.view.hostName(2), "$MOVEL");
    EXPECT_EQ(a.code[4].values[0], 0);
    EXPECT_EQ(a.code[2].values[0], 2);
}

TEST_F(AssemblerTest, DirectivesFillTheHeader) {
    // A repeated directive overwrites the earlier value, so .GLOBAL ends at 1024, not 16.
    Assembled a = run(".GLOBAL 0X10\n.STACK 256\n.THREAD 3\n.GLOBAL 1024");
    ASSERT_TRUE(a.ok) << a.error.reason;
    EXPECT_EQ(a.view.header.globalCells, 1024u);
    EXPECT_EQ(a.view.header.stackCells, 256u);
    EXPECT_EQ(a.view.header.threadCount, 3u);
    // Empty text is a valid program: a bare header, with one thread by default.
    Assembled empty = run("");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.image.size(), imageHeaderSize);
    EXPECT_EQ(empty.view.header.threadCount, 1u);
}

TEST_F(AssemblerTest, SmallProgramImageByteForByte) {
    Assembled a = run(".GLOBAL 4\n.STACK 16\n.THREAD 1\nEXPORT FUNCTION MAIN:\nRET\n");
    ASSERT_TRUE(a.ok) << a.error.reason;
    // 84 bytes of header, one export entry of 52 and 4 of code make 140. The host, memory and
    // string sections are empty, and their offsets all equal 136, where the code starts.
    std::vector<uint8_t> expected(84 + 52 + 4, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) expected[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    std::memcpy(expected.data(), "QASM", 4);
    put(8, 16);    // stack
    put(12, 4);    // globals
    put(16, 1);    // threads
    put(20, 136);  // code offset
    put(24, 84);   // exports
    put(28, 1);
    put(32, 136);  // hosts
    put(36, 136);  // memory
    put(40, 0);
    put(44, 0);
    put(48, 136);  // strings
    put(52, 0);
    put(56, 4);  // code size
    std::memcpy(expected.data() + 84, "MAIN", 4);
    put(84 + 48, 0);
    expected[136] = OpRet;
    // CRC-32 of bytes 8 ... end, bit by bit.
    uint32_t crc = 0xFFFFFFFFu;
    // The sum leaves out the leading mark and its own four bytes, and it is stored last because it
    // covers the fields put above. In the inner loop 0u - (crc & 1u) is all ones when the low bit
    // is set and zero otherwise, which applies the polynomial without a branch.
    for (size_t i = 8; i < expected.size(); ++i) {
        crc ^= expected[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(4, ~crc);
    EXPECT_EQ(a.image, expected);
}

TEST_F(AssemblerTest, HeaderOffsetsFollowFromCountsAndSizes) {
    Assembled a =
        run("EXPORT FUNCTION A:\nEXPORT FUNCTION B:\nCALL $X\nCALL $Y\nPUSH \"abc\"\n"
            "MOV R1,@010203@\nRET");
    ASSERT_TRUE(a.ok) << a.error.reason;
    const ImageHeader& h = a.view.header;
    EXPECT_EQ(h.exportOffset, 84u);
    EXPECT_EQ(h.hostOffset, 84u + 52u * 2);
    EXPECT_EQ(h.stringOffset, h.hostOffset + 64u * 2);
    EXPECT_EQ(h.stringSize, 4u);
    EXPECT_EQ(h.memoryOffset, h.stringOffset + h.stringSize);
    EXPECT_EQ(h.memorySize, 7u);
    EXPECT_EQ(h.codeOffset, h.memoryOffset + h.memorySize);
    // An instruction takes 4 bytes plus 4 for each operand: two CALLs and a PUSH of 8, a MOV of 12
    // and a RET of 4.
    EXPECT_EQ(h.codeSize, 8u + 8u + 8u + 12u + 4u);
    EXPECT_EQ(a.image.size(), h.codeOffset + h.codeSize);
}

TEST_F(AssemblerTest, HeaderFieldsSitAtTheirByteOffsets) {
    // Every field a different number, read straight from the bytes rather than through the
    // header reader, so that two fields written in each other's place show.
    Assembled a =
        run(".STACK 5\n.GLOBAL 6\n.THREAD 7\nEXPORT FUNCTION A:\nEXPORT FUNCTION B:\n"
            "CALL $X\nCALL $Y\nPUSH \"abc\"\nMOV R1,@010203@\nRET");
    ASSERT_TRUE(a.ok) << a.error.reason;
    auto at = [&](size_t offset) {
        uint32_t v = 0;
        // Starts at the highest byte because the fields are stored low byte first.
        for (int k = 3; k >= 0; --k) v = v << 8 | a.image[offset + static_cast<size_t>(k)];
        return v;
    };
    // The offsets follow from the entry sizes: exports at 84, hosts at 84 + 2 * 52 = 188, strings
    // at 188 + 2 * 64 = 316, memory at 316 + 4 = 320 and code at 320 + 7 = 327. With 40 bytes of
    // code the image is 367 bytes long.
    const uint32_t expected[][2] = {
        {8, 5},    {12, 6}, {16, 7}, {20, 327}, {24, 84}, {28, 2},  {32, 188},
        {36, 320}, {40, 7}, {44, 2}, {48, 316}, {52, 4},  {56, 40},
    };
    for (const auto& e : expected) EXPECT_EQ(at(e[0]), e[1]) << "offset " << e[0];
    EXPECT_EQ(std::memcmp(a.image.data(), "QASM", 4), 0);
    for (size_t i = 60; i < 84; ++i) EXPECT_EQ(a.image[i], 0) << i;
    ASSERT_EQ(a.image.size(), 367u);
    // Sections in order: exports, hosts with their '$', strings, memory, code.
    EXPECT_EQ(std::memcmp(&a.image[84], "A\0", 2), 0);
    EXPECT_EQ(std::memcmp(&a.image[84 + 52], "B\0", 2), 0);
    EXPECT_EQ(std::memcmp(&a.image[188], "$X\0", 3), 0);
    EXPECT_EQ(std::memcmp(&a.image[188 + 64], "$Y\0", 3), 0);
    EXPECT_EQ(std::memcmp(&a.image[316], "abc\0", 4), 0);
    EXPECT_EQ(std::memcmp(&a.image[320], "\3\0\0\0\1\2\3", 7), 0);
    EXPECT_EQ(a.image[327], OpCall);
}

TEST_F(AssemblerTest, FailuresNameTheirLineAndReason) {
    struct Case {
        const char* text;
        int32_t line;
        const char* reason;
    } cases[] = {
        {"NOP\n\n; note\n  FOO R1", 4, "unknown mnemonic FOO"},
        {"MOVEVERYTHINGNOW R1", 1, "unknown mnemonic MOVEVERYTHINGNOW"},
        {"MOV R1,\"abc", 1, "a string, character or memory constant is not closed"},
        {"NOP\nPUSH \"a\\\"\nb\"\nPUSH 'x", 4,
         "a string, character or memory constant is not closed"},
        {"PUSH \"a;b\"\nPUSH @00 ; x\n", 2, "a string, character or memory constant is not closed"},
        {"MOV R1,XYZ", 1, "operand XYZ has no class"},
        {"MOV 5,R1", 1, "MOV does not take 5 as operand 1"},
        {"NOP\nMOV R1 R2", 2, "missing ',' between the operands of MOV"},
        {"MOV R1,2,3", 1, "extra text after the last operand of MOV"},
        {"RET R1", 1, "extra text after the last operand of RET"},
        {"MOV R1", 1, "MOV needs 2 operands"},
        {"MOV R1,", 1, "MOV needs 2 operands"},
        {"MOV R1,,2", 1, "MOV needs 2 operands"},
        {"MOV R1,LOCAL[X]", 1, "bad cell operand LOCAL[X]"},
        {"MOV R1,LOCAL[SP]", 1, "bad cell operand LOCAL[SP]"},
        {"MOV R1,GLOBAL[SP-1]", 1, "bad cell operand GLOBAL[SP-1]"},
        {"MOV R1,GLOBAL[GLOBAL[R1]]", 1, "bad cell operand GLOBAL[GLOBAL[R1]]"},
        {"MOV R1,LOCAL[1.5]", 1, "bad cell operand LOCAL[1.5]"},
        {"MOV R1,@123@", 1, "odd number of hex digits in memory constant @123@"},
        {"MOV R1,@GG@", 1, "bad hex digit in memory constant @GG@"},
        {"A:\nNOP\nA:", 3, "label A defined twice"},
        {"EXPORT FUNCTION A:\nFUNCTION A:", 2, "label A defined twice"},
        {".GLOBAL X", 1, "bad value X for .GLOBAL"},
        {".STACK -1", 1, "bad value -1 for .STACK"},
        {".THREAD 0", 1, ".THREAD needs at least 1 thread"},
        {".GLOBAL 4 5", 1, "extra text after the value of .GLOBAL"},
        {".GLOBAL", 1, ".GLOBAL needs a value"},
        {".DATA 1", 1, "unknown mnemonic .DATA"},
        {"ASSUME", 1, "ASSUME needs a name and a value"},
        {"ASSUME X", 1, "ASSUME X needs a value"},
        {"ASSUME 5 X", 1, "ASSUME name 5 is a number"},
        {"ASSUME 1.5 X", 1, "ASSUME name 1.5 is a number"},
        {"ASSUME X x", 1, "ASSUME X would replace itself"},
        {"ASSUME X Y Z", 1, "extra text after ASSUME X"},
        {"ASSUME S \"text\"", 1, "the value of ASSUME S must be one word"},
        {"EXPORT MAIN:", 1, "EXPORT needs FUNCTION and a label name ending in ':'"},
        {"FUNCTION MAIN", 1, "FUNCTION needs a label name ending in ':'"},
        {", R1", 1, "unexpected , at the start of a statement"},
        {"\"text\"", 1, "unexpected \"text\" at the start of a statement"},
    };
    // run also checks that a failure leaves no output and no extra block in the pool, so each case
    // covers the clean-up on its own error path.
    for (const Case& c : cases) {
        Assembled a = run(c.text);
        EXPECT_FALSE(a.ok) << c.text;
        EXPECT_EQ(a.error.line, c.line) << c.text;
        EXPECT_STREQ(a.error.reason, c.reason) << c.text;
    }
}

TEST_F(AssemblerTest, ACommentOnTheLastLineNeedsNoLineBreak) {
    Assembled a = run("RET ; the end");
    ASSERT_TRUE(a.ok) << a.error.reason;
    EXPECT_EQ(a.code.size(), 1u);
}

TEST_F(AssemblerTest, LongDetailsAreShortenedToOneLine) {
    // The first 40 of the 100 characters remain and three dots mark the cut, while the words
    // around them stay whole.
    Assembled a = run("MOV R1," + std::string(100, 'Z'));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(std::string(a.error.reason), "operand " + std::string(40, 'Z') + "... has no class");
}

TEST_F(AssemblerTest, RunningOutOfMemoryFailsAndGivesEverythingBack) {
    std::string text;
    for (int32_t i = 0; i < 200; ++i) {
        text += "L" + std::to_string(i) + ": PUSH \"string " + std::to_string(i) + "\"\n";
    }
    bool sawMemoryFailure = false;
    // Pools that grow by 1024 bytes at a time let the allocation fail at different stages.
    // Whatever the stage, the reason must be the same and no block may stay live.
    for (uint32_t size = 1024; size <= 64 * 1024; size += 1024) {
        std::vector<uint8_t> small(size);
        MemoryPool p;
        p.create(small.data(), size);
        ByteBuffer out;
        out.init(&p);
        AssemblyError error;
        bool ok = assemble(&p, text.c_str(), out, &error);
        if (!ok) {
            EXPECT_STREQ(error.reason, "out of memory") << size;
            EXPECT_EQ(p.liveCount, 0u) << size;
            EXPECT_TRUE(p.consistent());
            sawMemoryFailure = true;
        } else {
            // The output buffer alone is left; the working tables have been given back.
            EXPECT_EQ(p.liveCount, 1u);
        }
    }
    // Without this the test would also pass if the pools all turned out large enough and the
    // failure branch never ran.
    EXPECT_TRUE(sawMemoryFailure);
}

TEST_F(AssemblerTest, AssembleImageReplacesTheImageOnlyOnSuccess) {
    BytecodeImage image;
    image.init(&pool);
    ASSERT_TRUE(assembleImage(&pool, "NOP", image));
    // This has to be a copy, since the next call works on the same image and a pointer into it
    // could not show a change.
    std::vector<uint8_t> first(image.data(), image.data() + image.size());
    AssemblyError error;
    EXPECT_FALSE(assembleImage(&pool, "FOO", image, &error));
    EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.size()), first);
    ASSERT_TRUE(assembleImage(&pool, "RET", image));
    EXPECT_EQ(image.size(), 88u);
    image.release();
    // Zero shows that the successful replacement gave up the block of the NOP image too.
    EXPECT_EQ(pool.liveCount, 0u);
}

TEST_F(AssemblerTest, AppendsAfterWhatTheBufferHolds) {
    ByteBuffer out;
    out.init(&pool);
    ASSERT_TRUE(out.append("xyz", 3));
    ASSERT_TRUE(assemble(&pool, "RET", out));
    ImageView view;
    // Offsets in the image count from its own first byte, not from the start of the buffer, so it
    // opens at data + 3.
    EXPECT_TRUE(view.open(out.data + 3, static_cast<uint32_t>(out.size - 3)));
    EXPECT_FALSE(assemble(&pool, "FOO", out));
    // The failed run leaves the size at the 3 bytes plus the earlier image of 84 + 4 = 88.
    EXPECT_EQ(out.size, 3 + 88);
    out.release();
}

}  // namespace
