#pragma once
// The assembler: turns the line-oriented assembly text that the compiler emits (or a user
// writes) into a bytecode image. Two passes over the lexer's normalized text: the first learns
// labels, definitions, directives and the string, memory and host tables; the second encodes
// the instructions, trying the instruction-table entries of a mnemonic in table order. Label
// references are then replaced by their addresses and the image is written.
//
// Users: the build pipeline (compile, optimise, assemble), `ortivex-cli asm`, the tests.
// Everything the assembler allocates comes from the pool it is given and goes back to it before
// assemble returns; only the image stays, in the caller's buffer.

#include <cstdint>

#include "runtime/byte_buffer.h"
#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"
#include "script/assembler/instruction_list.h"
#include "script/machine/bytecode_image.h"
#include "text/lexer.h"

// Where and why assembly failed.
struct AssemblyError {
    int32_t line = 0;       // 1-based source line of the failure, 0 when not known
    char reason[160] = {};  // one line of text, empty when not known
};

// Assembles text and appends the image to output (whose pool receives the image). False on
// any error, with output as it was (or, when output itself could not grow, released). error,
// when given, receives the line and the reason.
bool assemble(MemoryPool* pool, const char* text, ByteBuffer& output,
              AssemblyError* error = nullptr);
// Assembles text into image, replacing what it held; on failure the image is left as it was.
// An image without a pool is given the assembler's pool.
bool assembleImage(MemoryPool* pool, const char* text, BytecodeImage& image,
                   AssemblyError* error = nullptr);

// Assembles the compiler's lines as records (see instruction_list.h) into image, with the
// same image as assembling their printed text. False on any error, with the image as it was;
// the caller then assembles the text, which names the line and the reason.
bool assembleInstructions(MemoryPool* pool, const InstructionList& list, BytecodeImage& image);

// A number of the cell inner forms and the directives: decimal text, or 0X and hex digits
// (which wrap in 32 bits without a check).
bool parseAsmNumber(const char* text, int32_t& value);

// The records of the assembler's state; names and texts are pool blocks owned by the lists.
struct AsmLabel {
    char* name;
    int32_t address;
    bool exported;
};
struct AsmDefinition {
    char* name;
    char* value;
};
struct AsmString {
    char* text;  // after escape processing, zero-terminated
    int32_t length;
    int32_t offset;
};
struct AsmMemory {
    uint8_t* bytes;  // null when empty
    int32_t length;
    int32_t offset;
};
struct AsmHost {
    char* name;  // as written, with its '$'
};
struct AsmInstruction {
    uint8_t opcode;
    uint8_t kinds[3];
    int32_t values[3];
    int32_t operandCount;
    int32_t address;
    int32_t line;  // 0-based line of the text it was written on (the line table reads it)
};

// One classified operand. text is the operand after definition replacement; it stays valid
// until the next token is read or a definition changes.
struct AsmOperand {
    uint32_t cls = 0;
    uint8_t kind = 0;
    int32_t value = 0;
    const char* text = nullptr;
};

struct Assembler {
    static constexpr int32_t kReplacementLimit = 255;

    MemoryPool* pool = nullptr;
    Lexer lexer;
    Vector labels;        // AsmLabel, in definition order
    Vector definitions;   // AsmDefinition
    Vector strings;       // AsmString, in order of first appearance
    Vector memories;      // AsmMemory, in order of appearance (equal constants repeat)
    Vector hosts;         // AsmHost, in order of first appearance
    Vector instructions;  // AsmInstruction
    int32_t stringTableSize = 0;
    int32_t memoryTableSize = 0;
    int64_t address = 0;  // current code address
    uint32_t globalCells = 0;
    uint32_t stackCells = 0;
    uint32_t threadCount = 1;
    int32_t pass = 1;
    int32_t instructionCount = 0;  // instructions pass 1 read
    bool lenient = false;  // pass 1: a bad cell form may still be mended by a later ASSUME

    DynString inner;      // scratch: inner text of a cell operand
    DynString innerMost;  // scratch: inner text of a nested cell operand
    DynString constant;   // scratch: a string constant after escapes
    ByteBuffer bytes;     // scratch: a memory constant's bytes

    AssemblyError* error = nullptr;
    bool failed = false;
    int32_t tokenStart = 0;  // normalized-text position of the token being handled
    int32_t countedTo = 0;     // sourceLineAt: line breaks of the normalized text before here
    int32_t countedLines = 0;  // are countedLines

    // Labels by a hash of their names: slots hold label index + 1, 0 is free.
    int32_t* labelSlots = nullptr;
    int32_t labelSlotCount = 0;  // a power of two, at least twice the labels

    // The lexer's sourceLine, counted on from the last position asked instead of from the top.
    int32_t sourceLineAt(int32_t textPosition);

    bool init(MemoryPool* owner);
    void release();
    // Runs both passes over text and appends the image to output.
    bool run(const char* text, ByteBuffer& output);
    // Both passes over the records of a list (assembler_instructions.cpp).
    bool runInstructions(const InstructionList& list, ByteBuffer& output);
    bool recordPass(const InstructionList& list, ByteBuffer* output);

    // Records the first failure (later ones keep the first reason); always returns false.
    // The reason may name %1 and %2, which receive the details (shortened to one line).
    bool fail(const char* reason, const char* first = nullptr, const char* second = nullptr);
    // Records a reason that is already one line of text.
    bool report(const char* text);

    // Statements (assembler.cpp).
    bool runPass(int32_t which);
    bool statement(int32_t type);
    bool assume();
    bool label(const char* word, bool exported);
    bool directive(int32_t which);
    bool instruction(const char* mnemonic, int32_t afterMnemonic);
    bool readOperands(int32_t entry);  // pass 1
    // Pass 2: false on a hard error; true with why[0] != 0 when the entry does not match.
    bool matchEntry(int32_t entry, AsmInstruction& out, char* why, int32_t whySize);
    bool writeImage(ByteBuffer& output);
    // The header and the tables of the image, for a code section of `address` bytes; base
    // receives where the image starts in output.
    bool writeImageHead(ByteBuffer& output, int32_t& base);
    int32_t nextToken();  // next token that is not whitespace

    // Operands (assembler_operands.cpp). classify returns false on a hard error (circular
    // definitions, a bad cell inner form, a bad memory constant); an operand without a class
    // returns true with cls 0.
    const char* resolve(const char* text);
    bool classify(const char* text, AsmOperand& out);
    bool cell(const char* text, bool global, AsmOperand& out);
    bool unescapeString(const char* quoted);
    bool decodeMemory(const char* quoted);
    // Turns a string, memory, host or label operand's text into its table value; pass 1 adds
    // what is new.
    bool encode(AsmOperand& operand);

    // Tables (assembler_tables.cpp).
    char* copyText(const char* text, int32_t length);
    const char* definitionOf(const char* name) const;
    bool define(const char* name, const char* value);
    int32_t findLabel(const char* name) const;
    bool addLabel(const char* name, bool exported);
    int32_t internString(const char* text, int32_t length);  // offset, -1 out of memory
    int32_t addMemory(const uint8_t* data, int32_t length);  // offset, -1 out of memory
    int32_t findMemory(const uint8_t* data, int32_t length) const;
    int32_t internHost(const char* name);  // index, -1 out of memory
    void releaseTables();
};
