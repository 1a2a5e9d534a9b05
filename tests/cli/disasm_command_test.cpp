// ortivex-cli disasm: the listing of a small image line by line, the round trip of the code part
// through the assembler for every operand form, and images the loader refuses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "script/machine/bytecode_image.h"

namespace {

using namespace clitest;

// Checks the disassembler on small programs that the tool itself assembles. The helper here writes
// the text, runs asm and returns the image's bytes, leaving NAME.img in the scratch directory for
// disasm to read; codeLines picks the instructions out of a listing and codeOf the code bytes out
// of an image. One test fixes the exact text, one sends a listing through the assembler again, and
// the other two change image bytes by hand to reach cases that asm does not produce.
class DisasmCommand : public CliTest {
protected:
    // Assembles text with the tool into NAME.img and returns the image bytes.
    std::string assembleWithTool(const std::string& name, const std::string& text) {
        CliResult r = runCli({"asm", write(name + ".asm", text)});
        // EXPECT rather than ASSERT, which can be used only in functions that return void.
        EXPECT_EQ(r.status, 0) << text;
        return readFile(path(name + ".img"));
    }
};

// The lines of the listing that are instructions ("ADDRESS: ...").
std::vector<std::string> codeLines(const std::string& listing) {
    std::vector<std::string> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Directives, comments and labels such as "L348:" start with another character, so the
        // first digit is enough to tell an instruction.
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
    }
    return lines;
}

std::string codeOf(const std::string& image) {
    ImageView view;
    if (!view.open(reinterpret_cast<const uint8_t*>(image.data()),
                   static_cast<uint32_t>(image.size()))) {
        return "unloadable";
    }
    // The length is passed because code can hold zero bytes, where a string made from the pointer
    // alone would end.
    return std::string(reinterpret_cast<const char*>(view.code), view.header.codeSize);
}

TEST_F(DisasmCommand, ListsHeaderTablesAndInstructions) {
    assembleWithTool("small",
                     ".GLOBAL 4\n.STACK 16\nEXPORT FUNCTION MAIN:\nPUSH \"hi\\n\"\nCALL $PRINT\n"
                     "POPN 1\nMOV R1,@00ff@\nJMP MAIN\nRET\n");
    CliResult r = runCli({"disasm", path("small.img")});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> code = codeLines(r.out);
    // An instruction takes 4 bytes and 4 more for each operand: PUSH fills 0 to 7, the MOV with
    // two operands 24 to 35. The jump to MAIN is shown as its address, 0.
    std::vector<std::string> expected = {
        "0: PUSH \"hi\\n\"", "8: CALL $PRINT", "16: POPN 1",
        "24: MOV R1,@00ff@", "36: JMP 0",      "44: RET",
    };
    EXPECT_EQ(code, expected);
    // The source has no .THREAD line, yet the listing states the value.
    for (const char* part : {".STACK 16\n", ".GLOBAL 4\n", ".THREAD 1\n", ";   0 MAIN\n",
                             ";   0 $PRINT\n", ";   0 \"hi\\n\"\n", ";   0 @00ff@\n"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

TEST_F(DisasmCommand, TheListingAssemblesAgainToTheSameInstructions) {
    // Strings, byte blocks and $MOVELEFT occur twice to exercise repeated table entries, and one
    // string holds a ";" that must not start a comment. 16777217 is 2^24 + 1, the first whole
    // number a 32-bit float cannot hold. END stands behind the last instruction, so its address is
    // the end of the code.
    std::string program =
        "EXPORT FUNCTION MAIN:\n"
        "MOV R1,-2147483648\nMOV R2,0X7FFFFFFF\nMOV R3,'z'\n"
        "MOV R0,1.5\nMOV R0,-0.0\nMOV R0,0.1\nMOV R0,16777217.0\nMOV R0,3.4028235\n"
        "MOV R0,1000000000000000000000000000000000000000.0\n"  // too large: infinity
        "MOV R0,0.0000000000000000000000000000000000000000000014\n"
        "MOV LOCAL[2],LOCAL[-3]\nMOV LOCAL[R4],LOCAL[GLOBAL[5]]\nMOV LOCAL[LOCAL[6]],R7\n"
        "MOV GLOBAL[7],GLOBAL[R1]\nMOV GLOBAL[GLOBAL[8]],GLOBAL[LOCAL[9]]\n"
        "MOV GLOBAL[SP],GLOBAL[SP+3]\nMOV GLOBAL[BP+2],GLOBAL[SP+-1]\n"
        "MOV R1,\"tab\\there \\\"quoted\\\" back\\\\slash; not a comment\"\n"
        "STRCAT R1,\"\"\nSTRCAT R1,\"tab\\there \\\"quoted\\\" back\\\\slash; not a comment\"\n"
        "MOV R1,@@\nMEMCAT R1,@0102@\nMEMCAT R1,@0102@\nMEMFIND R1,@ABCDEF@,@0102@\n"
        "MOV IP,SP\nADD SP,BP\nCALL $MOVELEFT\nCALL $FIRE\nCALL $MOVELEFT\nCALL LOOP\n"
        "LOOP: JE R1,2,LOOP\nLGE END,1,1.0\nMEMTRM 1,2,3\nRET\nEND:\n";
    std::string first = assembleWithTool("trip", program);
    CliResult listing = runCli({"disasm", path("trip.img")});
    ASSERT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out.find("not assembler syntax"), std::string::npos) << listing.out;

    // The whole listing is assembly text: the tables are comments and directives.
    std::string second = assembleWithTool("trip2", listing.out);
    // Only the code part is compared; LOOP comes back from the listing under the name L348.
    EXPECT_EQ(codeOf(second), codeOf(first));
    CliResult again = runCli({"disasm", path("trip2.img")});
    EXPECT_EQ(codeLines(again.out), codeLines(listing.out));
    // The two listings could agree and both lack an instruction; the count rules that out.
    EXPECT_EQ(codeLines(listing.out).size(), 34u);
    // The immediate call target is a label again.
    EXPECT_NE(listing.out.find("L348:\n348: JE R1,2,348\n"), std::string::npos);
    // The thirty instructions before LOOP fill 348 bytes, the last being this 8-byte CALL at 340.
    EXPECT_NE(listing.out.find("340: CALL L348\n"), std::string::npos);
}

TEST_F(DisasmCommand, RefusesWhatTheLoaderRefuses) {
    std::string good = assembleWithTool("good", "NOP\nRET\n");
    // The cases below rely on this size: the first keeps 83 of the 92 bytes, while the second
    // flips one bit of byte 90 and keeps the length, so only a check of the contents can refuse
    // it.
    ASSERT_EQ(good.size(), 92u);
    std::string damaged = good;
    damaged[90] ^= 1;
    std::string cases[] = {good.substr(0, 83), damaged, "not an image at all", ""};
    int i = 0;
    for (const std::string& bytes : cases) {
        std::string file = write("bad" + std::to_string(i++) + ".img", bytes);
        CliResult r = runCli({"disasm", file});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "load failed\n");
    }
    CliResult missing = runCli({"disasm", path("missing.img")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "load failed\n");
    // A missing argument is wrong usage and gives 64, unlike a file that cannot be loaded.
    EXPECT_EQ(runCli({"disasm"}).status, 64);
}

TEST_F(DisasmCommand, MarksOperandsAssemblyCannotWrite) {
    std::string image = assembleWithTool("odd", "MOV R1,5\nRET\n");
    ImageView view;
    ASSERT_TRUE(view.open(reinterpret_cast<const uint8_t*>(image.data()),
                          static_cast<uint32_t>(image.size())));
    std::string odd = image;
    size_t code = view.header.codeOffset;
    // Byte 2 holds the kind of the second operand. Its value stays 5, which the listing reports in
    // the remark while showing 0 as the operand.
    odd[code + 2] = 3;  // a kind the assembler never writes; an opcode 0 follows RET
    odd.append(4, '\0');
    ImageHeader h = view.header;
    // The appended bytes count as code only once the size covers them. They start at 16, after the
    // 12 bytes of MOV and the 4 of RET.
    h.codeSize += 4;
    h.write(reinterpret_cast<uint8_t*>(&odd[0]));
    // Sealing has to come last, after the header is written, because an image changed after its
    // seal is refused, as the damaged case above shows.
    sealImage(reinterpret_cast<uint8_t*>(&odd[0]), static_cast<uint32_t>(odd.size()));
    CliResult r = runCli({"disasm", write("odd2.img", odd)});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected = {"0: MOV R1,0 ; not assembler syntax: kind 3 value 5",
                                         "12: RET"};
    EXPECT_EQ(codeLines(r.out), expected);
    // This line starts with ";", so codeLines passes over it and it is looked for in the whole
    // output.
    EXPECT_NE(r.out.find("; 16: not an instruction (byte 0)"), std::string::npos);
}

}  // namespace
