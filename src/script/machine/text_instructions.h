#pragma once
// The string and memory instructions of the script machine (STRLEN ... ASC, MEMBYTE ...
// MEMTSTR). The dispatch loop (instructions.cpp) resolves the operands and calls these; each
// works on cells it is handed, reads every source before it changes the destination (a source
// may be the destination cell itself), and returns null on success or the runtime error
// message, "" for an error without a message of its own.

#include "runtime/memory_pool.h"
#include "script/machine/value_cell.h"

const char* execStrlen(ValueCell& d, const ValueCell& s);
const char* execStrcat(ValueCell& d, const ValueCell& s);
const char* execStrrep(MemoryPool* pool, ValueCell& d, const ValueCell& a, const ValueCell& b);
const char* execStrchr(ValueCell& d, const ValueCell& s, const ValueCell& index);
const char* execStrtoi(ValueCell& d, const ValueCell& s);
const char* execStrtof(ValueCell& d, const ValueCell& s);
const char* execStrfri(MemoryPool* pool, ValueCell& d, const ValueCell& v);
const char* execStrfrf(MemoryPool* pool, ValueCell& d, const ValueCell& v);
const char* execStrset(MemoryPool* pool, ValueCell& d, const ValueCell& index, const ValueCell& c);
const char* execStrfind(ValueCell& d, const ValueCell& s, const ValueCell& t);
const char* execStrcut(ValueCell& d, const ValueCell& a, const ValueCell& b);
const char* execStrtmem(ValueCell& d);
const char* execAsc(ValueCell& d, const ValueCell& s);

const char* execMembyte(ValueCell& d, const ValueCell& index, const ValueCell& m);
const char* execMemset(MemoryPool* pool, ValueCell& d, const ValueCell& index, const ValueCell& v);
const char* execMemfind(ValueCell& d, const ValueCell& a, const ValueCell& b);
const char* execMemlen(ValueCell& d, const ValueCell& m);
const char* execMemtrm(ValueCell& m, const ValueCell& position, const ValueCell& count);
const char* execMemcat(MemoryPool* pool, ValueCell& m, const ValueCell& s);
const char* execMemtstr(MemoryPool* pool, ValueCell& m);
