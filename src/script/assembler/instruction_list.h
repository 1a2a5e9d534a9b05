#pragma once
// InstructionList: the compiler's assembly as records, one per line, so that the optimiser and
// the encoder work on instructions instead of reading the text again with the lexer. A record
// holds the first table entry of its mnemonic, its operand count and where each operand's text
// lies; comments, labels, exported functions and directives keep the range of their line.
//
// read takes the text the compiler writes. It accepts only lines whose meaning does not depend
// on how the lexer would cut them: an instruction is a known upper-case mnemonic, one blank and
// its operands separated by commas, each operand one word without blanks or lower case, or one
// string, character or memory constant; a label is a valid name and ':' alone on its line, or
// "FUNCTION name:"; an exported function is "EXPORT FUNCTION name:"; a directive is .GLOBAL, .STACK or .THREAD and a
// decimal number; a comment is ';' to the line end. Any other line (an inline assembly block
// written by hand, a definition, a blank line) leaves the list empty and the caller assembles
// the text itself, so what comes out never differs from the text path.
//
// Users: the build pipeline (read, optimise with optimizeInstructions, assemble with
// assembleInstructions, print for -S), the tests. The records live in the given pool; the
// operands' texts stay in the text that was read (which must outlive the list) or, for texts
// the optimiser writes, in its own rule table.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"

enum AsmLineType : uint8_t {
    AsmLineInstruction = 0,
    AsmLineComment = 1,
    AsmLineLabel = 2,      // "NAME:"
    AsmLineExport = 3,     // "EXPORT FUNCTION NAME:"
    AsmLineDirective = 4,  // entry: 0 .GLOBAL, 1 .STACK, 2 .THREAD
    AsmLineFunction = 5,   // "FUNCTION NAME:"
};

struct AsmLine {
    uint8_t type;       // AsmLineType
    uint8_t entry;      // instruction: first table entry of the mnemonic; directive: which
    uint8_t count;      // instruction: operands
    uint8_t length[3];  // instruction: bytes of each operand's text
    uint8_t commas;     // instruction: bit k set when operand k holds a comma (in quotes)
    // Instruction: where each operand's text starts (>= 0 in the text read, < 0 an offset
    // -1 - at into the literals). Other lines: at[0] and at[1] are the line's range in the
    // text (without its line feed); directives keep their value in at[2].
    int32_t at[3];
};

struct InstructionList {
    MemoryPool* pool = nullptr;
    const char* text = nullptr;      // the text read
    const char* literals = nullptr;  // operand texts written by the optimiser
    Vector lines;                    // AsmLine, in text order

    enum ReadResult : int32_t { Read = 0, NotPlain = 1, OutOfMemory = 2 };
    // Reads the compiler's text (see above). On NotPlain or OutOfMemory the list is empty.
    ReadResult read(MemoryPool* owner, const char* source);
    void release();

    const char* operand(const AsmLine& line, int32_t k) const {
        return line.at[k] >= 0 ? text + line.at[k] : literals + (-1 - line.at[k]);
    }
    // Appends the lines as the compiler's text would read: "MNEMONIC a,b", one per line.
    bool print(DynString& out) const;
};

// The first instruction-table entry of a mnemonic given by its bytes, or -1; one hash probe
// instead of a search of the table.
int32_t findMnemonic(const char* text, int32_t length);
