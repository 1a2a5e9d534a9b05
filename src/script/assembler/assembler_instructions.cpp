// The assembler over the records of an InstructionList: the same two passes, operand classes
// and tables as over the text, without the lexer. Every mnemonic's entries take the same
// number of operands, so pass 1 knows each label's address and the header and tables are
// written before pass 2, which classifies each operand once and appends each instruction's
// bytes to the image as it matches.

#include <cstring>

#include "runtime/byte_utils.h"
#include "script/assembler/assembler.h"
#include "script/machine/opcodes.h"

namespace {

// An operand's text as a zero-terminated copy (operands are at most 255 bytes).
struct OperandText {
    char bytes[256];
    const char* set(const InstructionList& list, const AsmLine& line, int32_t k) {
        memoryMove(bytes, list.operand(line, k), line.length[k]);
        bytes[line.length[k]] = 0;
        return bytes;
    }
};

// Decimal digits only (at most nine, so no overflow): their value, else -1.
int32_t smallNumber(const char* p, int32_t n) {
    if (n <= 0 || n > 9) return -1;
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The operands the compiler writes most, classified as classify would (there are no
// definitions in a list): a register, a plain local or global cell, a cell at SP, a decimal
// number. False for any other text, which goes through classify.
bool quickOperand(const char* t, int32_t n, AsmOperand& out) {
    out = AsmOperand{};
    int32_t v = -1;
    if (t[0] == 'R') {
        v = smallNumber(t + 1, n - 1);
        if (v < 0) return false;
        out.cls = ClassRegister;
        out.kind = KindRegister;
    } else if (t[0] >= '0' && t[0] <= '9') {
        v = smallNumber(t, n);
        if (v < 0) return false;
        out.cls = ClassInteger;
        out.kind = KindInteger;
    } else if (n > 7 && t[n - 1] == ']' && std::memcmp(t, "LOCAL[", 6) == 0) {
        v = smallNumber(t + 6, n - 7);
        if (v < 0) return false;
        out.cls = ClassLocal;
        out.kind = KindLocal;
    } else if (n > 8 && t[n - 1] == ']' && std::memcmp(t, "GLOBAL[", 7) == 0) {
        const char* inner = t + 7;
        const int32_t m = n - 8;
        out.cls = ClassGlobal;
        if (m == 2 && inner[0] == 'S' && inner[1] == 'P') {
            v = 0;
            out.kind = KindGlobalStack;
        } else if (m > 3 && std::memcmp(inner, "SP+", 3) == 0) {
            v = smallNumber(inner + 3, m - 3);
            out.kind = KindGlobalStack;
        } else if (inner[0] == 'R') {
            v = smallNumber(inner + 1, m - 1);
            out.kind = KindGlobalRegister;
        } else {
            v = smallNumber(inner, m);
            out.kind = KindGlobal;
        }
        if (v < 0) return false;
    } else {
        return false;
    }
    out.value = v;
    out.text = t;
    return true;
}

}  // namespace

bool Assembler::recordPass(const InstructionList& list, ByteBuffer* output) {
    // Pass 1 (no output) defines the labels with their addresses, takes the directives and
    // fills the string, host and memory tables in the order the operands come; pass 2 encodes.
    pass = output ? 2 : 1;
    lenient = false;  // a bad cell is an error at once: the text path then names it
    address = 0;
    OperandText scratch[3];  // one per operand: a classified operand points into its copy
    char word[256 + 16];
    for (int32_t i = 0; i < list.lines.count; ++i) {
        const AsmLine& line = *list.lines.item<AsmLine>(i);
        switch (line.type) {
            case AsmLineComment: continue;
            case AsmLineDirective:
                if (line.entry == 0) globalCells = static_cast<uint32_t>(line.at[2]);
                if (line.entry == 1) stackCells = static_cast<uint32_t>(line.at[2]);
                if (line.entry == 2) threadCount = static_cast<uint32_t>(line.at[2]);
                continue;
            case AsmLineLabel:
            case AsmLineFunction:
            case AsmLineExport: {
                if (pass == 2) continue;
                // The name and its ':' after "EXPORT FUNCTION " or "FUNCTION ".
                const int32_t skip = line.type == AsmLineExport ? 16 : line.type == AsmLineFunction ? 9 : 0;
                const int32_t n = line.at[1] - line.at[0] - skip;
                if (n >= static_cast<int32_t>(sizeof(word))) return false;
                memoryMove(word, list.text + line.at[0] + skip, n);
                word[n] = 0;
                if (!label(word, line.type == AsmLineExport)) return false;
                // Every instruction before has its final size, so the address is known now.
                labels.item<AsmLabel>(labels.count - 1)->address = static_cast<int32_t>(address);
                continue;
            }
            default: break;
        }
        const int32_t count = line.count;
        if (pass == 1) {
            // Only strings, hosts and memory constants enter tables; their operands open with
            // their quoting mark or '$' (the class order puts nothing before them that could
            // take such a text).
            for (int32_t k = 0; k < count; ++k) {
                const char open = list.operand(line, k)[0];
                if (open != '"' && open != '$' && open != '@') continue;
                AsmOperand operand;
                if (!classify(scratch[k].set(list, line, k), operand) || !encode(operand)) {
                    return false;
                }
            }
            ++instructionCount;
        } else {
            AsmOperand operands[3];
            for (int32_t k = 0; k < count; ++k) {
                if (!quickOperand(list.operand(line, k), line.length[k], operands[k]) &&
                    !classify(scratch[k].set(list, line, k), operands[k])) {
                    return false;
                }
                if (operands[k].cls == ClassNone) return false;
            }
            int32_t entry = line.entry;
            for (; entry >= 0; entry = nextInstructionWithMnemonic(entry)) {
                bool fits = true;
                for (int32_t k = 0; k < count && fits; ++k) {
                    fits = (operands[k].cls & instructionTable[entry].classes[k]) != 0;
                }
                if (fits) break;
            }
            if (entry < 0) return false;
            uint8_t code[16] = {instructionTable[entry].opcode, 0, 0, 0};
            for (int32_t k = 0; k < count; ++k) {
                if (!encode(operands[k])) return false;
                uint8_t kind = operands[k].kind;
                int32_t value = operands[k].value;
                if (kind == KindLabel) {
                    kind = KindInteger;
                    value = labels.item<AsmLabel>(value)->address;
                }
                code[1 + k] = kind;
                writeImageU32(code + 4 + 4 * k, static_cast<uint32_t>(value));
            }
            if (!output->append(code, 4 + 4 * count)) return false;
        }
        address += 4 + 4 * instructionTable[line.entry].operandCount;
        if (address > INT32_MAX) return false;
    }
    return true;
}

bool Assembler::runInstructions(const InstructionList& list, ByteBuffer& output) {
    // Every entry of a mnemonic takes as many operands as its first (the table is made so),
    // which is what lets pass 1 know each label's address.
    if (!recordPass(list, nullptr)) return false;
    // The whole image is one block of its final size.
    if (output.size == 0) {
        int64_t length = imageHeaderSize + static_cast<int64_t>(imageHostEntrySize) * hosts.count +
                         stringTableSize + memoryTableSize + address;
        for (int32_t i = 0; i < labels.count; ++i) {
            if (labels.item<AsmLabel>(i)->exported) length += imageExportEntrySize;
        }
        if (length >= INT32_MAX / 2 || !output.reset(static_cast<int32_t>(length))) return false;
    }
    int32_t base = 0;
    const int64_t codeSize = address;
    if (!writeImageHead(output, base)) return false;
    if (!recordPass(list, &output) || address != codeSize) return false;
    sealImage(output.data + base, static_cast<uint32_t>(output.size - base));
    return true;
}

bool assembleInstructions(MemoryPool* pool, const InstructionList& list, BytecodeImage& image) {
    if (!pool) return false;
    ByteBuffer fresh;
    fresh.init(image.bytes.pool ? image.bytes.pool : pool);
    Assembler assembler;
    bool ok = assembler.init(pool) && assembler.runInstructions(list, fresh);
    assembler.release();
    if (!ok) {
        fresh.release();
        return false;
    }
    image.bytes.release();
    image.bytes = fresh;
    return true;
}
