#pragma once
// HaltSource: where in its source a halted program's runtime error happened, for the battle
// page's inspector. The record must carry the source it was built from (the join page's loaded
// program, an offline bot of bots/; the table's records come without theirs): the source is
// built once more with its line table (LineTable, as the debugger builds it), the failing
// instruction's address is looked up, and the place and the line's text are kept, so that the
// table itself need not outlive the look-up. A source that does not build into the record's
// image gives no place: a wrong line would be worse than none.

#include <cstdint>

#include "battle/program_record.h"
#include "runtime/memory_pool.h"

constexpr int32_t kHaltFileSize = 64;
constexpr int32_t kHaltTextSize = 256;
// The working memory of one look-up: a line table of the largest source takes under half.
constexpr uint32_t kHaltTablePoolSize = 0x100000;

struct HaltSource {
    int32_t looked = 0;  // a look-up was made for ip (its answer may be no place)
    int32_t ip = -1;
    int32_t line = 0;  // 1-based; 0 when no place is known
    char file[kHaltFileSize] = {};
    char text[kHaltTextSize] = {};  // the line without its indentation
};

// Looks up ip in record's program, built from its own source in a kHaltTablePoolSize block of
// pool (given back before the return). fileName names the program's source ("bots/walker.qs");
// an error inside the compile header is named "stdlib.h", as the compiler names it. Sets
// out.looked and out.ip; true with out.line, file and text set when a place was found.
bool findHaltSource(MemoryPool& pool, const ProgramRecord& record, const char* fileName, int32_t ip,
                    HaltSource& out);
