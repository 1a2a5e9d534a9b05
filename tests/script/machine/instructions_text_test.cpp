// String and memory instructions: their type rules and messages, STRCHR and MEMBYTE bounds,
// STRSET growth and cutting, STRTMEM capacity, MEMTSTR, MEMSET growth, instructions whose source
// is their own destination, and pool exhaustion in the middle of a program.

#include <gtest/gtest.h>

#include "vm_test_support.h"

namespace {

// Runs short assembler programs on the machine and compares the value left in a register, as text,
// or the runtime error message. Most checks are rows of a table, which gtest feeds one by one to
// the parameterised fixture, so each row is a test of its own. The remaining tests look at two
// registers or loop until memory runs out; they start the program with runMain, assert how the run
// ended, and then read the registers or the message. That order matters, because those readings
// describe the run that has just finished.
class Text : public MachineFixture, public ::testing::WithParamInterface<InstructionCase> {};

TEST_P(Text, Case) {
    // A row carries its whole expectation, so a new case needs a new row and no code here.
    check(GetParam());
}

// Rows give a name, a program, the text expected in R1 and, for failures, an empty text plus the
// exact message. Integers stored as bytes keep the low eight bits: 321 is 256 + 65, so STRCAT
// appends A. STRCHR reads ff as 255, while ASC is signed: e9 is 233 - 256 = -23. STRSET at index
// 20 leaves zeros between, so "ab" still ends at index 2 until 99 is written there. Fifteen
// letters and a terminator fill 16 bytes, so writing index 15 grows the buffer to 32. MEMSET grows
// only to index + 1.
const InstructionCase textCases[] = {
    {"Strlen", "STRLEN R1, \"abc\"", "int 3"},
    {"StrlenOfInteger", "MOV R2, 5\nSTRLEN R1, R2", "", "strlen parameters error."},
    {"Strcat", "MOV R1, \"ab\"\nSTRCAT R1, \"cd\"", "string \"abcd\""},
    {"StrcatLowByte", "MOV R1, \"ab\"\nMOV R2, 321\nSTRCAT R1, R2", "string \"abA\""},
    {"StrcatZeroByte", "MOV R1, \"ab\"\nMOV R2, 0\nSTRCAT R1, R2", "string \"ab\""},
    {"StrcatItself", "MOV R1, \"ab\"\nSTRCAT R1, R1\nSTRCAT R1, R1", "string \"abababab\""},
    {"StrcatOntoInteger", "MOV R1, 1\nSTRCAT R1, \"a\"", "", "strcat parameters error."},
    {"StrcatFloat", "MOV R1, \"a\"\nMOV R2, 1.0\nSTRCAT R1, R2", "", "strcat parameters error."},
    {"Strrep", "MOV R1, \"aabab\"\nSTRREP R1, \"ab\", \"x\"", "string \"axx\""},
    {"StrrepLongerPattern", "MOV R1, \"ab\"\nSTRREP R1, \"abc\", \"x\"", "string \"ab\""},
    {"StrrepEmptyPattern", "MOV R1, \"ab\"\nSTRREP R1, \"\", \"x\"", "string \"ab\""},
    {"StrrepRemoves", "MOV R1, \"abab\"\nSTRREP R1, \"a\", \"\"", "string \"bb\""},
    {"StrrepGrows", "MOV R1, \"a-a-a\"\nSTRREP R1, \"-\", \"--==--\"",
     "string \"a--==--a--==--a\""},
    {"StrrepPatternIsItself", "MOV R1, \"ab\"\nSTRREP R1, R1, \"z\"", "string \"z\""},
    {"StrrepReplacementIsItself", "MOV R1, \"ab\"\nSTRREP R1, \"a\", R1", "string \"abb\""},
    {"StrrepTypes", "MOV R1, \"ab\"\nMOV R2, 1\nSTRREP R1, \"a\", R2", "",
     "strrep parameters error."},
    {"StrchrInside", "STRCHR R1, \"abc\", 1", "int 98"},
    {"StrchrAtLength", "STRCHR R1, \"abc\", 3", "int 0"},
    {"StrchrNegative", "STRCHR R1, \"abc\", -1", "int 0"},
    {"StrchrHighByte", "MOV R2, @ff41@\nMEMTSTR R2\nSTRCHR R1, R2, 0", "int 255"},
    {"StrchrTypes", "MOV R2, 1.0\nSTRCHR R1, \"abc\", R2", "", "strchr parameters error."},
    {"Strtoi", "STRTOI R1, \"  -42abc\"", "int -42"},
    {"StrtoiTypes", "MOV R2, 4\nSTRTOI R1, R2", "", "strtoi parameters error."},
    {"Strtof", "STRTOF R1, \"3.25\"", "float 3.25"},
    {"StrtofTypes", "MOV R2, 4.0\nSTRTOF R1, R2", "", "strtof parameters error."},
    {"StrfriInt", "STRFRI R1, -12", "string \"-12\""},
    {"StrfriFloatTruncates", "MOV R2, -3.9\nSTRFRI R1, R2", "string \"-3\""},
    {"StrfriTypes", "MOV R2, \"1\"\nSTRFRI R1, R2", "", "strfri parameters error."},
    {"StrfrfFloat", "STRFRF R1, 2.5", "string \"2.500000\""},
    {"StrfrfInt", "MOV R2, 3\nSTRFRF R1, R2", "string \"3.000000\""},
    {"StrfrfTypes", "MOV R2, @00@\nSTRFRF R1, R2", "", "strfrf parameters error."},
    {"StrsetIntegerBecomesString", "MOV R1, 7\nSTRSET R1, 0, 65", "string \"A\""},
    {"StrsetAppends", "MOV R1, \"A\"\nSTRSET R1, 1, 66", "string \"AB\""},
    {"StrsetZeroCuts", "MOV R1, \"abc\"\nSTRSET R1, 1, 0", "string \"a\""},
    {"StrsetPastTheEndIsHidden", "MOV R1, \"ab\"\nSTRSET R1, 20, 120", "string \"ab\""},
    {"StrsetBuildsBackwards", "MOV R1, 0\nSTRSET R1, 2, 99\nSTRSET R1, 1, 98\nSTRSET R1, 0, 97",
     "string \"abc\""},
    {"StrsetFarIndexThenFill", "MOV R1, \"ab\"\nSTRSET R1, 20, 120\nSTRSET R1, 2, 99",
     "string \"abc\""},
    {"StrsetGrowsTo32",
     "MOV R1, \"abcdefghijklmno\"\nSTRSET R1, 15, 112\nSTRTMEM R1\nMEMLEN R1, R1", "int 32"},
    {"StrsetGrowthKeepsText", "MOV R1, \"abcdefghijklmno\"\nSTRSET R1, 15, 112",
     "string \"abcdefghijklmnop\""},
    {"StrsetNegativeIndex", "MOV R1, \"a\"\nSTRSET R1, -1, 65", "", "strset parameters error."},
    {"StrsetStringByte", "MOV R1, \"a\"\nSTRSET R1, 0, \"b\"", "", "strset parameters error."},
    {"StrsetFloat", "MOV R1, 1.0\nSTRSET R1, 0, 65", "", "strset parameters error."},
    {"Strfind", "STRFIND R1, \"hello\", \"ll\"", "int 2"},
    {"StrfindMissing", "STRFIND R1, \"hello\", \"lo!\"", "int -1"},
    {"StrfindEmptyPattern", "STRFIND R1, \"hello\", \"\"", "int 0"},
    {"StrfindEmptyText", "STRFIND R1, \"\", \"\"", "int -1"},
    {"StrfindTypes", "MOV R2, 1\nSTRFIND R1, \"a\", R2", "", "strfind parameters error."},
    {"Strcut", "MOV R1, \"abcdef\"\nSTRCUT R1, 3, 1", "string \"bcd\""},
    {"StrcutClamps", "MOV R1, \"abcdef\"\nSTRCUT R1, -5, 100", "string \"abcdef\""},
    {"StrcutTypes", "MOV R1, \"abc\"\nMOV R2, \"2\"\nSTRCUT R1, 1, R2", "",
     "strcut parameters error."},
    {"StrtmemWholeBuffer", "MOV R1, \"ab\"\nSTRTMEM R1",
     "memory @61620000000000000000000000000000@"},
    {"StrtmemTypes", "MOV R1, 3\nSTRTMEM R1", "", "strtmem parameters error."},
    {"Asc", "ASC R1, \"A\"", "int 65"},
    {"AscEmpty", "ASC R1, \"\"", "int 0"},
    {"AscSigned", "MOV R2, @e9@\nMEMTSTR R2\nASC R1, R2", "int -23"},
    {"AscTypes", "MOV R2, 65\nASC R1, R2", "", "asc parameters error."},

    {"Membyte", "MEMBYTE R1, 1, @0aff@", "int 255"},
    {"MembyteOutside", "MEMBYTE R1, 2, @0aff@", "int 0"},
    {"MembyteNegative", "MEMBYTE R1, -1, @0aff@", "int 0"},
    {"MembyteTypes", "MOV R2, \"a\"\nMEMBYTE R1, 0, R2", "", "membyte parameters error."},
    {"MemsetIntegerBecomesMemory", "MOV R1, 0\nMEMSET R1, 2, 7", "memory @000007@"},
    {"MemsetLowByte", "MOV R1, @0000@\nMEMSET R1, 0, 257", "memory @0100@"},
    {"MemsetGrows", "MOV R1, @01@\nMEMSET R1, 9, 2", "memory @01000000000000000002@"},
    {"MemsetNegative", "MOV R1, @00@\nMEMSET R1, -1, 1", "", "memset parameters error."},
    {"MemsetString", "MOV R1, \"a\"\nMEMSET R1, 0, 1", "", "memset parameters error."},
    {"Memfind", "MEMFIND R1, @010203@, @0203@", "int 1"},
    {"MemfindLonger", "MEMFIND R1, @0102@, @010203@", "int -1"},
    {"MemfindEmpty", "MEMFIND R1, @0102@, @@", "int 0"},
    {"MemfindZeros", "MEMFIND R1, @01000002@, @0000@", "int 1"},
    {"MemfindTypes", "MOV R2, \"ab\"\nMEMFIND R1, R2, @01@", "", "memfind parameters error."},
    {"Memlen", "MEMLEN R1, @010203@", "int 3"},
    {"MemlenOfString", "MOV R2, \"abc\"\nMEMLEN R1, R2", "int 0"},
    {"Memtrm", "MOV R1, @0102030405@\nMEMTRM R1, 1, 3", "memory @020304@"},
    {"MemtrmToEmpty", "MOV R1, @0102@\nMEMTRM R1, 2, 0", "memory @@"},
    {"MemtrmOutOfRange", "MOV R1, @0102@\nMEMTRM R1, 1, 2", "", "memtrm out of range."},
    {"MemtrmNegative", "MOV R1, @0102@\nMEMTRM R1, -1, 1", "", "memtrm out of range."},
    {"MemtrmIntegerForm", "MEMTRM 1, 2, 3", "", "memtrm parameters error."},
    {"MemtrmString", "MOV R1, \"ab\"\nMEMTRM R1, 0, 1", "", "memtrm parameters error."},
    {"Memcat", "MOV R1, @01@\nMEMCAT R1, @0203@", "memory @010203@"},
    {"MemcatLowByte", "MOV R1, @01@\nMOV R2, 258\nMEMCAT R1, R2", "memory @0102@"},
    {"MemcatItself", "MOV R1, @0102@\nMEMCAT R1, R1\nMEMCAT R1, R1", "memory @0102010201020102@"},
    {"MemcatString", "MOV R1, @01@\nMOV R2, \"a\"\nMEMCAT R1, R2", "", "memcat crash."},
    {"MemcatOntoInteger", "MOV R1, 1\nMEMCAT R1, @01@", "", "memcat crash."},
    {"MemtstrStopsAtZero", "MOV R1, @61620063@\nMEMTSTR R1", "string \"ab\""},
    {"MemtstrWhole", "MOV R1, @6162@\nMEMTSTR R1", "string \"ab\""},
    {"MemtstrEmpty", "MOV R1, @@\nMEMTSTR R1", "string \"\""},
    {"MemtstrTypes", "MOV R1, \"ab\"\nMEMTSTR R1", "", "memstr crash."},
};

// The name generator supplies the last part of each test's name. gtest needs these to be unique,
// non-empty and made of letters and digits, so a row with a repeated name or one with spaces
// breaks the whole suite.
INSTANTIATE_TEST_SUITE_P(Instructions, Text, ::testing::ValuesIn(textCases), caseName);

// A copied string gets the capacity a fresh string set to its text has, whatever the source's.
TEST_F(MachineFixture, CopiesTakeTheirOwnCapacity) {
    // Index 40 lies far past the text, so the write enlarges R1's buffer while its text stays
    // "ab". The copy to R2 must come before STRTMEM, which turns R1 into memory. STRTMEM exposes
    // the whole buffer, and MEMLEN then gives the capacity; on a string MEMLEN would give 0.
    ASSERT_EQ(runMain("MOV R1, \"ab\"\nSTRSET R1, 40, 1\nMOV R2, R1\nSTRTMEM R1\nMEMLEN R1, R1\n"
                      "STRTMEM R2\nMEMLEN R2, R2"),
              RunEnded);
    // Index 40 and a terminator after it need 42 bytes: 32 is too small, 64 is enough.
    EXPECT_EQ(reg(1), "int 64");
    // The copy holds two letters and a terminator, which fit in 16 bytes; 64 here would mean the
    // source's capacity had been carried over.
    EXPECT_EQ(reg(2), "int 16");
}

// A program that doubles a string until the pool is gone stops with a runtime error; the pool
// is whole again after release (the fixture checks).
TEST_F(MachineFixture, ExhaustingThePoolIsARuntimeError) {
    // The loop has no exit, so only a failing STRCAT can end it. The text doubles each round, 8,
    // 16, 32 and so on, which uses up the pool after few rounds.
    ASSERT_EQ(runMain("MOV R1, \"abcdefgh\"\nLOOP:\nSTRCAT R1, R1\nJMP LOOP", -1), RunError);
    // STRCAT leaves no message in this case, so the run's result is what reports the failure.
    EXPECT_EQ(errorMessage(), "");
}

// The same doubling with a memory block, whose failure does leave a message.
TEST_F(MachineFixture, MemoryExhaustionInMemcatNamesIt) {
    ASSERT_EQ(runMain("MOV R1, @0102030405060708@\nLOOP:\nMEMCAT R1, R1\nJMP LOOP", -1), RunError);
    // Wrong operand types give this same text in the table above, so the message alone does not
    // tell exhaustion from a type error.
    EXPECT_EQ(errorMessage(), "memcat crash.");
}

}  // namespace
