#pragma once
// SourceSet: the QuarnScript sources of one build, each registered under the name its first
// line gives ("#name \"main\""). The compiler takes the entry source from the set and joins the
// others in with "#INCLUDE". The join page and the server register the compile header as
// "stdlib.h" first, then the player's program, which names itself "main".

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"
#include "text/lexer.h"

// Sets up the lexer a source is registered with: comments go, the comma separates, spaces and
// tabs are spacers, the double quote encloses names, words are upper-cased. Its normalised text
// is what the compiler reads; ortivex-cli maps error positions back to lines through it.
bool setUpRegistrationLexer(Lexer& lexer, MemoryPool* pool);

struct SourceEntry {
    DynString name;        // as written between the quotes, case preserved
    DynString text;        // the normalized text after the name line, comments removed
    int32_t included = 0;  // 1 once taken as the entry source or pulled in by "#INCLUDE"
    // int32_t per line of text: the 0-based line of the registered source it came from, so a
    // compile failure names the line the user wrote.
    Vector lines;
};

// A set serves one compilation: included flags are never cleared, so a second compilation over
// the same set fails with the duplicate-include message. Callers build a fresh set per build.
struct SourceSet {
    MemoryPool* pool = nullptr;
    Vector entries;  // SourceEntry by value

    bool init(MemoryPool* owner);
    // Registers a source by its name line. A leading UTF-8 byte-order mark, which some editors
    // write, is passed over. False, storing nothing, when the name line is malformed, the name
    // is already taken, or the pool runs out.
    bool addSource(const char* source);
    // The entry of exactly that name (case-sensitive), or null.
    SourceEntry* find(const char* name) const;
    int32_t count() const { return entries.count; }
    SourceEntry* entry(int32_t index) const { return entries.item<SourceEntry>(index); }
    void release();
};
