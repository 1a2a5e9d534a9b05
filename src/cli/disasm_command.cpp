// ortivex-cli disasm IMAGE: checks an image as the machine's loader does and lists it: header
// fields, the export, host, string and memory tables (as comments and directives), then one line
// per instruction, "ADDRESS: MNEMONIC OPERANDS", in assembler syntax. An address followed by ':'
// is no label name, so the assembler passes it over and the listing assembles again to the same
// instructions; the only other lines of the code part are the labels that CALL needs.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "cli/command.h"
#include "cli/value_text.h"
#include "runtime/conversion.h"
#include "script/machine/bytecode_image.h"
#include "script/machine/opcodes.h"

namespace {

// A string constant in assembler syntax: the escapes the assembler undoes, other bytes as they
// are (the assembler has no escape for them).
std::string assemblerString(const char* text) {
    std::string out = "\"";
    // The walk ends at the first zero byte. A text of a, a double quote and b gains one backslash
    // before the quote, plus the two enclosing quotes.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += *p;
        }
    }
    return out + "\"";
}

uint32_t bitsOf(float f) {
    uint32_t bits;
    // Copying the bytes gives the exact bit pattern. Comparing patterns tells -0.0 from 0.0, which
    // a comparison of floats would call equal.
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The shortest fixed-point text that the assembler reads back as exactly these float bits;
// empty when there is none (NaN).
std::string floatOperand(int32_t value) {
    float f;
    uint32_t bits = static_cast<uint32_t>(value);
    std::memcpy(&f, &bits, 4);
    if (std::isnan(f)) return "";
    // Infinity has no digits of its own, so it is written as a 1 with 39 zeros. That is 1e39,
    // above the largest float of about 3.4e38.
    if (std::isinf(f)) return std::string(f < 0 ? "-1" : "1") + std::string(39, '0') + ".0";
    // The longest text needs a sign, 39 digits, a point, 80 decimals and the terminator, 122 bytes
    // in all.
    char text[160];
    // Starts at one decimal so that the text has a point and cannot be taken for an integer. 0.5
    // fits at once; 0.25 first prints as 0.2, which reads back as other bits, and is accepted with
    // two decimals.
    for (int precision = 1; precision <= 80; ++precision) {
        std::snprintf(text, sizeof(text), "%.*f", precision, static_cast<double>(f));
        if (bitsOf(textToFloat(text)) == bits) return text;
    }
    return "";
}

std::string number(int32_t v) {
    return std::to_string(v);
}

std::string memoryOperand(const ImageView& view, int32_t offset) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    // An empty result tells operandText that the offset names no block, and it then writes the
    // fallback operand.
    if (!imageMemoryAt(view.memory, view.header.memorySize, offset, &bytes, &count)) return "";
    return memoryText(bytes, count);
}

// One operand in assembler syntax; `note` receives why it cannot be written exactly.
std::string operandText(const ImageView& view, uint8_t kind, int32_t value, std::string& note) {
    switch (kind) {
        case KindInteger:
            return number(value);
        case KindFloat: {
            std::string text = floatOperand(value);
            if (!text.empty()) return text;
            // The operand becomes 0.0 so that the line keeps its shape, and the note preserves the
            // real bits.
            note += " float bits " + std::to_string(static_cast<uint32_t>(value));
            return "0.0";
        }
        case KindRegister:
            return "R" + number(value);
        case KindLocal:
            return "LOCAL[" + number(value) + "]";
        case KindLocalRegister:
            return "LOCAL[R" + number(value) + "]";
        case KindLocalGlobal:
            return "LOCAL[GLOBAL[" + number(value) + "]]";
        case KindLocalLocal:
            return "LOCAL[LOCAL[" + number(value) + "]]";
        case KindGlobal:
            return "GLOBAL[" + number(value) + "]";
        case KindGlobalRegister:
            return "GLOBAL[R" + number(value) + "]";
        case KindGlobalGlobal:
            return "GLOBAL[GLOBAL[" + number(value) + "]]";
        case KindGlobalLocal:
            return "GLOBAL[LOCAL[" + number(value) + "]]";
        case KindGlobalStack:
            return value == 0 ? "GLOBAL[SP]" : "GLOBAL[SP+" + number(value) + "]";
        case KindString: {
            const char* s = imageStringAt(view.strings, view.header.stringSize, value);
            if (s) return assemblerString(s);
            // Leaves the switch for the common fallback below. An operand that cannot be resolved
            // is listed as 0, with its kind and value in the note.
            break;
        }
        case KindHost:
            // Valid indexes run from 0 to hostCount - 1: with 3 hosts, 2 gives a name and 3 goes
            // to the fallback.
            if (value >= 0 && static_cast<uint32_t>(value) < view.header.hostCount) {
                return view.hostName(static_cast<uint32_t>(value));
            }
            break;
        case KindMemory: {
            std::string text = memoryOperand(view, value);
            if (!text.empty()) return text;
            break;
        }
        case KindBp:
            return "BP";
        case KindSp:
            return "SP";
        case KindIp:
            return "IP";
        default:
            break;
    }
    note += " kind " + std::to_string(kind) + " value " + number(value);
    return "0";
}

void printTables(const ImageView& view) {
    const ImageHeader& h = view.header;
    std::printf("; image %u bytes, checksum 0x%08x\n", view.length, h.checksum);
    // These three lines are the directives of the listing; the other table lines start with a
    // semicolon and are comments.
    std::printf(".STACK %u\n.GLOBAL %u\n.THREAD %u\n", h.stackCells, h.globalCells, h.threadCount);
    std::printf("; exports %u at %u\n", h.exportCount, h.exportOffset);
    for (uint32_t i = 0; i < h.exportCount; ++i) {
        std::printf(";   %u %s\n", view.exportAddress(i), view.exportName(i));
    }
    std::printf("; hosts %u at %u\n", h.hostCount, h.hostOffset);
    for (uint32_t i = 0; i < h.hostCount; ++i) std::printf(";   %u %s\n", i, view.hostName(i));
    std::printf("; strings %u bytes at %u\n", h.stringSize, h.stringOffset);
    // The strings lie end to end, each closed by a zero byte: ab at 0 puts the next one at 3. An
    // empty string still moves the position by 1, so the loop advances. strlen relies on the table
    // ending in a zero byte.
    for (uint32_t at = 0; at < h.stringSize;) {
        const char* s = view.strings + at;
        size_t n = std::strlen(s);
        std::printf(";   %u %s\n", at, quotedText(s, n).c_str());
        at += static_cast<uint32_t>(n) + 1;
    }
    std::printf("; memory %u bytes at %u\n", h.memorySize, h.memoryOffset);
    for (uint32_t at = 0; at < h.memorySize;) {
        const uint8_t* bytes = nullptr;
        uint32_t count = 0;
        if (!imageMemoryAt(view.memory, h.memorySize, static_cast<int32_t>(at), &bytes, &count)) {
            // Without a readable block there is no length to step over, so the list ends here.
            break;
        }
        std::printf(";   %u %s\n", at, memoryText(bytes, count).c_str());
        // Four bytes precede the data of a block: one at 0 with 10 data bytes puts the next at 14.
        at += 4 + count;
    }
    std::printf("; code %u bytes at %u\n", h.codeSize, h.codeOffset);
}

// CALL takes a label, a cell or a host, never a number: an immediate call target is listed as
// a label "L<address>:" on its own line before the instruction it names.
std::set<uint32_t> callTargets(const ImageView& view, std::set<uint32_t>& starts) {
    // A first walk over the code, made before anything is printed because a call can point
    // backwards to a line that would already be out. It fills starts with the instruction
    // addresses and collects the call targets, then drops the targets that hit no start.
    std::set<uint32_t> targets;
    uint32_t size = view.header.codeSize;
    for (uint32_t ip = 0; ip < size;) {
        DecodedInstruction d;
        starts.insert(ip);
        if (!decodeInstruction(view.code, size, ip, d)) {
            // A negative operand count marks an unknown opcode, which can be stepped over. A known
            // opcode that fails to decode ends the walk, just as it ends the listing in printCode.
            if (opcodeOperandCount(d.opcode) >= 0) break;
            // Steps 4 bytes, or what is left: at 8 of 10 the step is 2. printCode must use the
            // same step, or the labels and the printed addresses would no longer agree.
            ip += size - ip < 4 ? size - ip : 4;
            continue;
        }
        if (d.opcode == OpCall && d.kinds[0] == KindInteger && d.values[0] >= 0) {
            targets.insert(static_cast<uint32_t>(d.values[0]));
        }
        ip += static_cast<uint32_t>(d.length);
    }
    // The end of the code counts as a start, so a call to just behind the last instruction keeps
    // its label.
    starts.insert(size);
    for (auto it = targets.begin(); it != targets.end();) {
        // erase returns the next element, which keeps the iterator valid. A target inside an
        // instruction must go, since its label line would never be printed and the CALL would name
        // an undefined label.
        it = starts.count(*it) ? std::next(it) : targets.erase(it);
    }
    return targets;
}

void printCode(const ImageView& view) {
    uint32_t size = view.header.codeSize;
    std::set<uint32_t> starts;
    std::set<uint32_t> targets = callTargets(view, starts);
    for (uint32_t ip = 0; ip < size;) {
        // The label stands before the address it names. The lookup works because both walks visit
        // the same addresses.
        if (targets.count(ip)) std::printf("L%u:\n", ip);
        DecodedInstruction d;
        if (!decodeInstruction(view.code, size, ip, d)) {
            if (opcodeOperandCount(d.opcode) < 0) {
                std::printf("; %u: not an instruction (byte %u)\n", ip, d.opcode);
                ip += size - ip < 4 ? size - ip : 4;
                continue;
            }
            std::printf("; %u: %s cut short by the end of the code\n", ip,
                        opcodeMnemonic(d.opcode));
            return;
        }
        std::string line = std::to_string(ip) + ": " + opcodeMnemonic(d.opcode);
        std::string note;
        for (int32_t k = 0; k < d.operandCount; ++k) {
            // A space sets off the first operand and commas separate the rest, as in MNEMONIC
            // A,B,C.
            line += k == 0 ? " " : ",";
            // Repeats the test by which callTargets collected the address and asks also whether it
            // was kept. A call to a dropped target falls through to a plain number, which the note
            // then explains.
            bool label = d.opcode == OpCall && d.kinds[k] == KindInteger && d.values[k] >= 0 &&
                         targets.count(static_cast<uint32_t>(d.values[k]));
            if (label) {
                line += "L" + std::to_string(d.values[k]);
            } else {
                line += operandText(view, d.kinds[k], d.values[k], note);
                if (d.opcode == OpCall && d.kinds[k] == KindInteger) {
                    note += " call to an address that starts no instruction";
                }
            }
        }
        // The operands share one note, and each part begins with its own space, so the parts can
        // follow the colon directly.
        if (!note.empty()) line += " ; not assembler syntax:" + note;
        std::printf("%s\n", line.c_str());
        ip += static_cast<uint32_t>(d.length);
    }
    // The loop stops before this address, so a label for the end of the code has to be printed
    // here.
    if (targets.count(size)) std::printf("L%u:\n", size);
}

int runDisasm(CliArgs& args) {
    if (!args.positional(1, 1)) return cliUsageError("disasm");
    const std::string& file = args.words[0];
    std::string data;
    // The loader takes a 32-bit length. A file of 4 GiB or more would have its size cut by the
    // cast below, so it is refused as unreadable.
    if (!readWholeFile(file, data) || data.size() > 0xFFFFFFFFu) {
        return cliCannotRead(file, "load failed");
    }
    ImageView view;
    if (!view.open(reinterpret_cast<const uint8_t*>(data.data()),
                   static_cast<uint32_t>(data.size()))) {
        // The plain answer goes to standard output and the reason to standard error, so a script
        // can compare the output without depending on the wording of the reason.
        std::printf("load failed\n");
        std::fprintf(stderr, "ortivex-cli: %s: %s\n", file.c_str(), imageRefusalText(data).c_str());
        return ExitUnreadable;
    }
    printTables(view);
    printCode(view);
    return ExitOk;
}

CliRegistration disasm{"disasm", "disasm IMAGE",
                       "Checks a bytecode image and lists its tables and instructions.", runDisasm,
                       "Prints, when the image passes the loader's checks:\n"
                       "  ; header, export, host, string and memory tables as comments\n"
                       "  .GLOBAL N, .STACK N, .THREAD N   the header's sizes as directives\n"
                       "  LN:                              a label for each CALL target (the\n"
                       "                                   other jumps show addresses)\n"
                       "  ADDRESS: MNEMONIC OPERANDS       one line per instruction, in assembler\n"
                       "                                   syntax (the code assembles again)\n"
                       "  load failed                      the checks refused the file (exit 2);\n"
                       "                                   standard error names the reason\n"
                       "\n"
                       "The listing's language is described in docs/assembly.md.\n"};

}  // namespace
