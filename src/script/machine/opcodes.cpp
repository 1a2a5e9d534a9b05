// The instruction table and the opcode lookups built on it.

#include "script/machine/opcodes.h"

#include "runtime/byte_utils.h"

// Table order is part of the language: MEMTRM's two entries are tried in this order, and the
// position of an entry decides nothing else.
constexpr InstructionInfo instructionTable[instructionTableSize] = {
    {"MOV", OpMov, 2, {SetMovdst, SetMovsrc, 0}},
    {"ADD", OpAdd, 2, {SetMovdst, SetAddsrc, 0}},
    {"SUB", OpSub, 2, {SetMovdst, SetNum, 0}},
    {"DIV", OpDiv, 2, {SetLoc, SetNum, 0}},
    {"MUL", OpMul, 2, {SetLoc, SetNum, 0}},
    {"MOD", OpMod, 2, {SetLoc, SetInt, 0}},
    {"SHL", OpShl, 2, {SetLoc, SetInt, 0}},
    {"SHR", OpShr, 2, {SetLoc, SetInt, 0}},
    {"AND", OpAnd, 2, {SetLoc, SetNum, 0}},
    {"ANDL", OpAndl, 2, {SetLoc, SetNum, 0}},
    {"ORL", OpOrl, 2, {SetLoc, SetNum, 0}},
    {"OR", OpOr, 2, {SetLoc, SetNum, 0}},
    {"XOR", OpXor, 2, {SetLoc, SetNum, 0}},
    {"POW", OpPow, 2, {SetLoc, SetNum, 0}},
    {"SIN", OpSin, 2, {SetLoc, SetNum, 0}},
    {"COS", OpCos, 2, {SetLoc, SetNum, 0}},
    {"INT", OpInt, 1, {SetLoc, 0, 0}},
    {"FLT", OpFlt, 1, {SetLoc, 0, 0}},
    {"STRLEN", OpStrlen, 2, {SetLoc, SetStrloc, 0}},
    {"STRCAT", OpStrcat, 2, {SetLoc, SetStrloc, 0}},
    {"STRREP", OpStrrep, 3, {SetLoc, SetStrloc, SetStrloc}},
    {"STRCHR", OpStrchr, 3, {SetLoc, SetStrloc, SetInt}},
    {"STRTOI", OpStrtoi, 2, {SetLoc, SetStrloc, 0}},
    {"STRTOF", OpStrtof, 2, {SetLoc, SetStrloc, 0}},
    {"STRFRI", OpStrfri, 2, {SetLoc, SetInt, 0}},
    {"STRFRF", OpStrfrf, 2, {SetLoc, SetFlt, 0}},
    {"STRTMEM", OpStrtmem, 1, {SetLoc, 0, 0}},
    {"STRSET", OpStrset, 3, {SetLoc, SetInt, SetStrint}},
    {"STRFIND", OpStrfind, 3, {SetLoc, SetStrloc, SetStrloc}},
    {"STRCUT", OpStrcut, 3, {SetLoc, SetInt, SetInt}},
    {"ASC", OpAsc, 2, {SetLoc, SetStrloc, 0}},
    {"MEMBYTE", OpMembyte, 3, {SetLoc, SetInt, SetMemloc}},
    {"MEMSET", OpMemset, 3, {SetLoc, SetInt, SetNum}},
    {"MEMTRM", OpMemtrm, 3, {SetLoc, SetInt, SetInt}},
    {"MEMFIND", OpMemfind, 3, {SetLoc, SetMemloc, SetMemloc}},
    {"MEMLEN", OpMemlen, 2, {SetLoc, SetMemloc, 0}},
    {"MEMCAT", OpMemcat, 2, {SetLoc, SetMemloc, 0}},
    {"MEMTSTR", OpMemtstr, 1, {SetLoc, 0, 0}},
    {"MEMTRM", OpMemtrm, 3, {SetInt, SetInt, SetInt}},
    {"DATACPY", OpDatacpy, 3, {SetInt, SetInt, SetInt}},
    {"NEG", OpNeg, 1, {SetLoc, 0, 0}},
    {"INV", OpInv, 1, {SetLoc, 0, 0}},
    {"NOT", OpNot, 1, {SetLoc, 0, 0}},
    {"JMP", OpJmp, 1, {SetTarget, 0, 0}},
    {"JE", OpJe, 3, {SetVal, SetVal, SetTarget}},
    {"JNE", OpJne, 3, {SetVal, SetVal, SetTarget}},
    {"JLE", OpJle, 3, {SetVal, SetVal, SetTarget}},
    {"JGE", OpJge, 3, {SetVal, SetVal, SetTarget}},
    {"JL", OpJl, 3, {SetVal, SetVal, SetTarget}},
    {"JG", OpJg, 3, {SetVal, SetVal, SetTarget}},
    {"LGE", OpLge, 3, {SetTarget, SetVal, SetVal}},
    {"LGNE", OpLgne, 3, {SetTarget, SetVal, SetVal}},
    {"LGZ", OpLgz, 1, {SetLoc, 0, 0}},
    {"LGGZ", OpLggz, 1, {SetLoc, 0, 0}},
    {"LGGEZ", OpLggez, 1, {SetLoc, 0, 0}},
    {"LGLZ", OpLglz, 1, {SetLoc, 0, 0}},
    {"LGLEZ", OpLglez, 1, {SetLoc, 0, 0}},
    {"CALL", OpCall, 1, {SetCallee, 0, 0}},
    {"PUSH", OpPush, 1, {SetPushsrc, 0, 0}},
    {"POP", OpPop, 1, {SetPopdst, 0, 0}},
    {"POPN", OpPopn, 1, {SetInt, 0, 0}},
    {"ADR", OpAdr, 2, {SetLoc, SetCell, 0}},
    {"RET", OpRet, 0, {0, 0, 0}},
    {"NOP", OpNop, 0, {0, 0, 0}},
    {"BPX", OpBpx, 0, {0, 0, 0}},
    {"WAIT", OpWait, 1, {SetInt, 0, 0}},
    {"SIGNAL", OpSignal, 2, {SetInt, SetInt, 0}},
};

namespace {
// Opcode -> first table entry, built once from the table so the two never disagree.
struct OpcodeIndex {
    // Slot 0 exists only so that an opcode byte can index the array directly; no opcode is 0, so
    // it stays -1. An int8_t is wide enough because table positions end at 66; a table of more
    // than 128 entries would need a wider type.
    int8_t entry[lastOpcode + 1];
    constexpr OpcodeIndex() : entry{} {
        // Zero cannot mean "no entry" here, since 0 is the position of MOV.
        for (int32_t i = 0; i <= lastOpcode; ++i) entry[i] = -1;
        // Walking from the end lets the earliest entry of a repeated opcode be written last and
        // win: MEMTRM stands at positions 38 and 33, and 33 remains.
        for (int32_t i = instructionTableSize - 1; i >= 0; --i) {
            // Table position and opcode number differ, so neither can stand in for the other: ANDL
            // is at position 9 but has opcode 12, giving entry[12] = 9.
            entry[instructionTable[i].opcode] = static_cast<int8_t>(i);
        }
    }
};
// Being constexpr, the index is computed at compile time and is usable before any run-time
// initialisation. An opcode above lastOpcode in the table would write outside the array and stop
// the build.
constexpr OpcodeIndex opcodeIndex;
}  // namespace

int32_t findInstruction(const char* mnemonic) {
    for (int32_t i = 0; i < instructionTableSize; ++i) {
        if (stringEqual(instructionTable[i].mnemonic, mnemonic)) return i;
    }
    return -1;
}

// Continues the search begun by findInstruction: MEMTRM yields 33, then 38, then -1. The range
// check lets a -1 be passed back in without indexing the table.
int32_t nextInstructionWithMnemonic(int32_t index) {
    if (index < 0 || index >= instructionTableSize) return -1;
    for (int32_t i = index + 1; i < instructionTableSize; ++i) {
        if (stringEqual(instructionTable[i].mnemonic, instructionTable[index].mnemonic)) return i;
    }
    return -1;
}

// The range check must come first, as a byte can reach 255. Inside the range the lookup relies on
// every opcode from 1 to 66 having a table entry, and on entries that share an opcode having the
// same operand count.
int32_t opcodeOperandCount(uint8_t opcode) {
    if (opcode < firstOpcode || opcode > lastOpcode) return -1;
    return instructionTable[opcodeIndex.entry[opcode]].operandCount;
}

// The returned text lies in the static table, so the caller must not free it.
const char* opcodeMnemonic(uint8_t opcode) {
    if (opcode < firstOpcode || opcode > lastOpcode) return nullptr;
    return instructionTable[opcodeIndex.entry[opcode]].mnemonic;
}

// The result is a single bit to be tested against an operand mask. Kind 7 gives 8, which SetCell
// (24) contains; kind 19 gives 1024, which it does not. Unknown kinds give 0 and so match no mask.
uint32_t kindClass(uint8_t kind) {
    switch (kind) {
        case KindInteger:
            return ClassInteger;
        case KindFloat:
            return ClassFloat;
        case KindRegister:
            return ClassRegister;
        case KindLocal:
        case KindLocalRegister:
        case KindLocalGlobal:
        case KindLocalLocal:
            return ClassLocal;
        case KindGlobal:
        case KindGlobalRegister:
        case KindGlobalGlobal:
        case KindGlobalLocal:
        case KindGlobalStack:
            return ClassGlobal;
        case KindString:
            return ClassString;
        // Only the assembler sees this kind. A label in an image is encoded as kind 0 and comes
        // back as ClassInteger, which SetTarget contains but SetCallee does not.
        case KindLabel:
            return ClassLabel;
        case KindHost:
            return ClassHost;
        case KindMemory:
            return ClassMemory;
        case KindBp:
            return ClassBp;
        case KindSp:
            return ClassSp;
        case KindIp:
            return ClassIp;
        default:
            return ClassNone;
    }
}

// Works in two stages, because the length is known only once the opcode byte has been read: first
// the four leading bytes are checked, then the whole instruction.
bool decodeInstruction(const uint8_t* code, uint32_t codeSize, uint32_t ip,
                       DecodedInstruction& out) {
    out = DecodedInstruction{};
    // Subtracting after ip < codeSize cannot wrap, whereas ip + 4 could for an ip near 2^32.
    if (!code || ip >= codeSize || codeSize - ip < 4) return false;
    const uint8_t* p = code + ip;
    out.opcode = p[0];
    int32_t count = opcodeOperandCount(p[0]);
    if (count < 0) return false;
    uint32_t length = 4 + 4 * static_cast<uint32_t>(count);
    // With 12 bytes left, a MOV (4 + 4 x 2 = 12) still fits, but a JE (16) is refused.
    if (codeSize - ip < length) return false;
    out.operandCount = count;
    out.length = static_cast<int32_t>(length);
    for (int32_t i = 0; i < count; ++i) {
        // Kinds are copied unchecked, and a kind byte beyond the operand count is ignored, leaving
        // 0 in out.
        out.kinds[i] = p[1 + i];
        const uint8_t* v = p + 4 + 4 * i;
        // Joining single bytes works at any alignment and host byte order; the unsigned casts keep
        // the shift by 24 out of the sign bit. Bytes FE FF FF FF give -2. For a float operand this
        // is the bit pattern, not a converted number.
        out.values[i] = static_cast<int32_t>(
            static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
            static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24);
    }
    return true;
}
