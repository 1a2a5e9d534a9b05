#pragma once
// ValueCell: the typed value of the script machine (integer, float, string or memory), used for
// every memory cell, register and stack slot of a VirtualMachine and read by host functions.
// A cell owns its string or memory block: writing a cell first gives back what it held, and a
// value stored into a cell from elsewhere is a copy. A string or memory value of capacity 0
// owns nothing; such values point into an image table and live only while an operand is read.
//
// Owned string buffers never expose bytes the pool handed out uninitialised: every new block is
// zeroed past its text, so STRTMEM and STRSET see the same bytes on every machine.

#include <cstdint>

#include "runtime/byte_buffer.h"
#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"

enum CellType : uint32_t { CellInteger = 0, CellFloat = 1, CellString = 2, CellMemory = 3 };

// The block of a memory value as a cell holds it: a ByteBuffer without its read cursor, which
// no instruction reads, so that a cell stays 32 bytes (cells are the machine's whole memory).
// Changes that grow the block go through a ByteBuffer (buffer, then store).
struct CellBytes {
    uint8_t* data;
    MemoryPool* pool;
    int32_t size;
    int32_t capacity;  // 0: the data is not owned

    ByteBuffer buffer() const {
        ByteBuffer b;
        b.data = data;
        b.pool = pool;
        b.size = size;
        b.capacity = capacity;
        b.cursor = 0;
        return b;
    }
    void store(const ByteBuffer& b) {
        data = b.data;
        pool = b.pool;
        size = b.size;
        capacity = b.capacity;
    }
};

struct ValueCell {
    uint32_t type;
    union {
        int32_t i;
        float f;
        DynString str;
        CellBytes mem;
    };

    ValueCell() : type(CellInteger), i(0) {}

    bool isInteger() const { return type == CellInteger; }
    bool isNumber() const { return type <= CellFloat; }
    bool isString() const { return type == CellString; }
    bool isMemory() const { return type == CellMemory; }
    // The 32-bit pattern of a number; signed, so that float sign tests come out as expected.
    int32_t bits() const { return i; }
    // A number as a float (an integer converted).
    float asFloat() const { return type == CellFloat ? f : static_cast<float>(i); }
    const char* text() const { return str.buffer ? str.buffer : ""; }
    int32_t textLength() const { return str.buffer ? str.length : 0; }

    // Gives back a string or memory block; the cell becomes integer 0.
    void release() {
        if (type >= CellString) releaseBlock();
        type = CellInteger;
        i = 0;
    }
    void setInt(int32_t v) {
        if (type >= CellString) releaseBlock();
        type = CellInteger;
        i = v;
    }
    void setFloat(float v) {
        if (type >= CellString) releaseBlock();
        type = CellFloat;
        f = v;
    }
    // Stores a copy of source; strings and memory get their own block from pool. Copying a cell
    // onto itself changes nothing. False when the block cannot be had (the cell is then 0).
    bool copyFrom(const ValueCell& source, MemoryPool* pool) {
        if (&source == this) return true;
        if (source.type <= CellFloat) {
            if (type >= CellString) releaseBlock();
            type = source.type;
            i = source.i;
            return true;
        }
        return copyBlock(source, pool);
    }
    // Takes over source's value without copying; source becomes integer 0.
    void moveFrom(ValueCell& source);
    // The cell becomes a string of the first n bytes of text (up to a zero byte), with the
    // capacity a fresh DynString set to that text has. False on exhaustion (cell then 0).
    bool setText(MemoryPool* pool, const char* text, int32_t n);
    // The cell becomes a memory value holding a copy of n bytes. False on exhaustion.
    bool setBytes(MemoryPool* pool, const uint8_t* bytes, int32_t n);
    // Same type and equal: texts, sizes and bytes, or 32-bit patterns.
    bool equals(const ValueCell& other) const;

    // Views of image constants (capacity 0, owning nothing).
    void viewText(const char* text);
    void viewBytes(const uint8_t* bytes, int32_t n);

    void releaseBlock();
    bool copyBlock(const ValueCell& source, MemoryPool* pool);
};

static_assert(sizeof(ValueCell) == 32, "a value cell is 32 bytes");

// Zeroes the bytes of an owned string buffer from its terminator to its capacity.
void clearStringTail(DynString& s);

// Float to integer as the machine's hardware truncates: toward zero, and the integer pattern
// 0x80000000 for NaN and for values outside the 32-bit range.
inline int32_t truncateToInt(float v) {
    if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
    return INT32_MIN;
}
