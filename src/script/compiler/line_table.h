#pragma once
// LineTable: what a debugger needs to know of a built program and the image never holds. Every
// code address is mapped to the user's own source and line (through #include and #define, as
// the compiler's error lines are), every function to its code range, and every global, every
// parameter and every local (with the addresses where it is in scope) to its type and place.
//
// It is built beside the image and never changes it: the program is compiled once more with
// line marks (compileProgramMarked), the marks are taken out, the text goes through the
// optimiser with its lines followed (optimizeAssembly with line tags) and is assembled with
// each instruction's line. The text must come out exactly as the build's own assembly, or no
// table is made. Users: ortivex-cli build -g (the map file) and the debugger (DebugSession).
//
// Names keep the spelling of their first appearance in the program (the compiler reads words
// in upper case). Everything lives in the pool given to build; release gives it back.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"

constexpr int32_t kLineNameSize = 48;

// Sources of a contest build: the compile header and the player's program.
enum LineSource : int32_t { LineSourceNone = -1, LineSourceHeader = 0, LineSourceProgram = 1 };

// The code from address up to the next entry's comes from this line.
struct LineEntry {
    int32_t address;
    int32_t source;     // LineSource
    int32_t line;       // 1-based; 0 when the compiler made the code for itself
    int32_t statement;  // 1 where a statement begins (a place to stop); 0 for a prologue
};

enum LineSymbolKind : int32_t { SymbolGlobal = 0, SymbolParameter = 1, SymbolLocal = 2 };

struct LineSymbol {
    char name[kLineNameSize];
    int32_t kind;         // LineSymbolKind
    int32_t type;         // DeclType (compiler_records.h)
    int32_t structIndex;  // index in structs for struct types, else -1
    // Globals: the first cell. Parameters and locals: the frame offset; the object starts at
    // cell BP - offset and takes size cells upward from there.
    int32_t offset;
    int32_t size;      // cells
    int32_t function;  // index in functions; -1 for a global
    int32_t from, to;  // locals: the code addresses [from, to) where the name is in scope
};

struct LineStruct {
    char name[kLineNameSize];
    int32_t size;
    int32_t firstMember;  // index in members
    int32_t memberCount;
};

struct LineMember {
    char name[kLineNameSize];
    int32_t type;
    int32_t structIndex;
    int32_t offset;  // cells from the start of the struct
    int32_t count;   // elements of an array member, else 0
};

struct LineFunction {
    char name[kLineNameSize];
    int32_t start;  // the address of its label
    int32_t body;   // after the prologue (PUSH BP, MOV BP,SP): BP holds the frame from here
    int32_t end;    // the next function's start, or the code size
    int32_t source;
    int32_t line;  // where it is defined
};

struct LineHost {
    char name[kLineNameSize];
    int32_t parameters;
};

struct LineTable {
    MemoryPool* pool = nullptr;
    Vector lines;      // LineEntry, by address
    Vector functions;  // LineFunction, by address
    Vector symbols;    // LineSymbol: globals, then parameters and locals in function order
    Vector structs;    // LineStruct, in the compiler's order (structIndex)
    Vector members;    // LineMember
    Vector hosts;      // LineHost: the host functions the program declares
    int32_t codeSize = 0;
    // Why the last build made no table, for the user; empty after a success.
    char failure[160] = {};

    // Builds the table of program (a QuarnScript text, as buildContestProgram takes it) in
    // owner. When image is given, the program's build must give exactly that image. False,
    // with failure set and nothing kept, when the program does not build or the table cannot
    // follow it.
    bool build(MemoryPool* owner, const char* program, const uint8_t* image, uint32_t imageSize);
    void release();

    int32_t lineCount() const { return lines.count; }
    const LineEntry* line(int32_t index) const { return lines.item<LineEntry>(index); }
    const LineFunction* function(int32_t index) const {
        return functions.item<LineFunction>(index);
    }
    const LineSymbol* symbol(int32_t index) const { return symbols.item<LineSymbol>(index); }
    const LineStruct* structAt(int32_t index) const {
        return index >= 0 && index < structs.count ? structs.item<LineStruct>(index) : nullptr;
    }
    const LineMember* member(int32_t index) const { return members.item<LineMember>(index); }

    // The entry that holds address (the last one at or before it), or null.
    const LineEntry* lineAt(int32_t address) const;
    // The index of that entry, or -1.
    int32_t lineIndexAt(int32_t address) const;
    // The function whose range holds address, or its index; null / -1 outside every one.
    const LineFunction* functionAt(int32_t address) const;
    int32_t functionIndexAt(int32_t address) const;
    // The function of that name (case-insensitive), or -1.
    int32_t findFunction(const char* name) const;
    // The first statement of a function: where `break FUNCTION` stops.
    int32_t functionBreakAddress(int32_t function) const;
    // The lowest address where a statement of that source line begins; -1 when the line has
    // none. A line without code gives the next line that has some (line is then changed).
    int32_t lineBreakAddress(int32_t source, int32_t& lineNumber) const;
    // The variable name means at address: a parameter or a local in scope there, else a
    // global; null when there is none.
    const LineSymbol* findVariable(const char* name, int32_t address) const;

    // The declared type as the program writes it ("int", "float[4]", "struct Pos*").
    void typeText(int32_t type, int32_t structIndex, int32_t size, char* out, int32_t outSize) const;
    // The map file that ortivex-cli build -g writes (docs/quarnscript.md, "Debugging a bot"):
    // the program's source is named programName.
    bool writeMap(DynString& out, const char* programName) const;
};

// Cells of one element of a declared type (1 but for structs and struct arrays).
int32_t lineElementCells(const LineTable& table, int32_t type, int32_t structIndex);
