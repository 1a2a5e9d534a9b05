#pragma once
// The instruction set of the script machine: opcode numbers, operand kinds, the operand classes
// the assembler accepts in each position, and the instruction table in its fixed order. The
// assembler encodes with this table, the disassembler prints with it and the virtual machine
// decodes with it.
//
// Encoding of one instruction in the code section of an image (all little-endian):
//
//   byte 0       opcode (1 ... 66)
//   byte 1       kind of operand 1 (0 when the instruction has no operand 1)
//   byte 2       kind of operand 2 (0 when absent)
//   byte 3       kind of operand 3 (0 when absent)
//   bytes 4 ...  one signed 32-bit value per operand the opcode has (0 to 3)
//
// so an instruction is 4 + 4 x operand count bytes: 4, 8, 12 or 16. The operand count is a
// property of the opcode (both MEMTRM entries have three operands), given by
// opcodeOperandCount. Code addresses are byte offsets within the code section.
//
// Operand (kind, value) pairs:
//
//   kind  operand text           value                  cell named at run time
//   0     integer / label        the integer            -
//   1     float                  the 32-bit float bits  -
//   2     Rk                     k                      register Rk
//   4     LOCAL[n]               n                      BP - n
//   5     LOCAL[Rk]              k                      BP - Rk
//   6     LOCAL[GLOBAL[n]]       n                      BP - M[n]
//   7     LOCAL[LOCAL[n]]        n                      BP - M[BP - n]
//   9     GLOBAL[n]              n                      n
//   10    GLOBAL[Rk]             k                      Rk
//   11    GLOBAL[GLOBAL[n]]      n                      M[n]
//   12    GLOBAL[LOCAL[n]]       n                      M[BP - n]  (also GLOBAL[BP+n], GLOBAL[BP])
//   13    GLOBAL[SP+n]           n                      SP + n
//   14    "string"               offset in the string table
//   15    label reference        label index (only inside the assembler; never in an image)
//   16    $HOST                  index in the host table
//   17    @memory@               offset of the entry's count field in the memory table
//   18    BP                     0
//   19    SP                     0
//   20    IP                     0
//
// Kinds 3 and 8 are never written; the machine reads them (and 15) as integer 0.

#include <cstdint>

enum Opcode : uint8_t {
    OpMov = 1,
    OpAdd = 2,
    OpSub = 3,
    OpDiv = 4,
    OpMul = 5,
    OpMod = 6,
    OpShl = 7,
    OpShr = 8,
    OpAnd = 9,
    OpOr = 10,
    OpXor = 11,
    OpAndl = 12,
    OpOrl = 13,
    OpPow = 14,
    OpSin = 15,
    OpCos = 16,
    OpInt = 17,
    OpFlt = 18,
    OpStrlen = 19,
    OpStrcat = 20,
    OpStrrep = 21,
    OpStrchr = 22,
    OpStrtoi = 23,
    OpStrtof = 24,
    OpStrfri = 25,
    OpStrfrf = 26,
    OpStrset = 27,
    OpStrfind = 28,
    OpStrcut = 29,
    OpStrtmem = 30,
    OpAsc = 31,
    OpMembyte = 32,
    OpMemset = 33,
    OpMemfind = 34,
    OpMemlen = 35,
    OpMemtrm = 36,
    OpMemcat = 37,
    OpMemtstr = 38,
    OpDatacpy = 39,
    OpInv = 40,
    OpNot = 41,
    OpNeg = 42,
    OpJmp = 43,
    OpJe = 44,
    OpJne = 45,
    OpJge = 46,
    OpJle = 47,
    OpJg = 48,
    OpJl = 49,
    OpLge = 50,
    OpLgne = 51,
    OpLgz = 52,
    OpLggz = 53,
    OpLggez = 54,
    OpLglz = 55,
    OpLglez = 56,
    OpCall = 57,
    OpPush = 58,
    OpPop = 59,
    OpPopn = 60,
    OpAdr = 61,
    OpRet = 62,
    OpNop = 63,
    OpBpx = 64,
    OpWait = 65,
    OpSignal = 66,
};

constexpr uint8_t firstOpcode = 1;
constexpr uint8_t lastOpcode = 66;

enum OperandKind : uint8_t {
    KindInteger = 0,
    KindFloat = 1,
    KindRegister = 2,
    KindLocal = 4,
    KindLocalRegister = 5,
    KindLocalGlobal = 6,
    KindLocalLocal = 7,
    KindGlobal = 9,
    KindGlobalRegister = 10,
    KindGlobalGlobal = 11,
    KindGlobalLocal = 12,
    KindGlobalStack = 13,
    KindString = 14,
    KindLabel = 15,
    KindHost = 16,
    KindMemory = 17,
    KindBp = 18,
    KindSp = 19,
    KindIp = 20,
};

// Operand classes as bits, so that an instruction-table position is a mask of accepted classes.
enum OperandClass : uint32_t {
    ClassNone = 0,
    ClassInteger = 1,
    ClassFloat = 2,
    ClassRegister = 4,
    ClassLocal = 8,
    ClassGlobal = 16,
    ClassString = 32,
    ClassLabel = 64,
    ClassHost = 128,
    ClassMemory = 256,
    ClassIp = 512,
    ClassSp = 1024,
    ClassBp = 2048,
};

// The operand sets of the instruction table.
enum OperandSet : uint32_t {
    SetLoc = ClassRegister | ClassLocal | ClassGlobal,               // 28
    SetInt = ClassInteger | SetLoc,                                  // 29
    SetFlt = ClassFloat | SetLoc,                                    // 30
    SetNum = ClassInteger | ClassFloat | SetLoc,                     // 31
    SetStrloc = SetLoc | ClassString,                                // 60
    SetStrint = ClassInteger | SetLoc | ClassString,                 // 61
    SetVal = ClassInteger | ClassFloat | SetLoc | ClassString,       // 63
    SetTarget = ClassInteger | SetLoc | ClassLabel,                  // 93
    SetCallee = SetLoc | ClassLabel | ClassHost,                     // 220
    SetMemloc = SetLoc | ClassMemory,                                // 284
    SetCell = ClassLocal | ClassGlobal,                              // 24
    SetMovdst = SetLoc | ClassIp | ClassSp | ClassBp,                // 3612
    SetMovsrc = SetVal | ClassMemory | ClassIp | ClassSp | ClassBp,  // 3903
    SetAddsrc = SetNum | ClassIp | ClassSp | ClassBp,                // 3615
    SetPushsrc = SetVal | ClassLabel | ClassSp | ClassBp,            // 3199
    SetPopdst = SetLoc | ClassSp | ClassBp,                          // 3100
};

// One entry of the instruction table.
struct InstructionInfo {
    char mnemonic[16];  // at most 15 bytes plus terminator
    uint8_t opcode;
    uint8_t operandCount;
    uint32_t classes[3];  // accepted classes per operand position; 0 for absent operands
};

// The table in its fixed order: 67 entries, MEMTRM twice. When a mnemonic occurs more than once
// the assembler tries the entries in this order.
constexpr int32_t instructionTableSize = 67;
extern const InstructionInfo instructionTable[instructionTableSize];

// Index of the first table entry with that mnemonic (exact, upper case), or -1.
int32_t findInstruction(const char* mnemonic);
// Index of the next entry after `index` with the same mnemonic, or -1.
int32_t nextInstructionWithMnemonic(int32_t index);

// Operand count of an opcode, or -1 when the byte is not an opcode.
int32_t opcodeOperandCount(uint8_t opcode);
// The mnemonic of an opcode, or null when the byte is not an opcode.
const char* opcodeMnemonic(uint8_t opcode);
// Byte length of an instruction with that opcode, or 0 when the byte is not an opcode.
inline int32_t instructionLength(uint8_t opcode) {
    int32_t count = opcodeOperandCount(opcode);
    return count < 0 ? 0 : 4 + 4 * count;
}

// The class an encoded operand kind belongs to (kind 15 is ClassLabel; unknown kinds ClassNone).
uint32_t kindClass(uint8_t kind);

// One decoded instruction. Kinds and values of absent operands are 0.
struct DecodedInstruction {
    uint8_t opcode = 0;
    uint8_t kinds[3] = {0, 0, 0};
    int32_t values[3] = {0, 0, 0};
    int32_t operandCount = 0;
    int32_t length = 0;
};

// Decodes the instruction at byte offset ip of a code section. False when ip is outside the
// code, the opcode byte is not an opcode (out.opcode still holds the byte, operandCount 0), or
// the instruction's values run past the end of the code; nothing is read outside the code.
bool decodeInstruction(const uint8_t* code, uint32_t codeSize, uint32_t ip,
                       DecodedInstruction& out);
