#pragma once
// The block stack of the compiler and the statement words: a function body is a block, and so
// is every braced or single-statement body of a control statement. Function bodies, expression
// statements and RETURN are compiled by compiler_statements.cpp.

#include <cstdint>

#include "script/compiler/compiler_records.h"

enum BlockKind : int32_t {
    BlockFunction = 0,
    BlockIf = 1,
    BlockElse = 2,
    BlockWhile = 3,
    BlockFor = 4,
    BlockSwitch = 5,
    BlockCase = 6,
};

struct BlockRecord {
    int32_t kind = BlockFunction;
    int32_t labels[3] = {};  // first label number and the ones after it, as the kind uses them
    int32_t braced = 0;      // 1 when closed by "}", 0 when closed after one statement
    char name[FunctionRecord::kNameSize] = {};  // the function's name, for BlockFunction
    ValueDescriptor switchValue;                 // the value of a SWITCH
};

// "IF", "WHILE", "_ASM", "FOR", "SWITCH", "CASE", "BREAK", "CONTINUE", "RETURN".
bool isStatementWord(const char* word);
// "BREAK" and "CONTINUE".
bool isLoopExitWord(const char* word);
