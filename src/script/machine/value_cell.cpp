// Copies, views and comparisons of the machine's value cells.

#include "script/machine/value_cell.h"

#include <cstring>

namespace {

// The capacity a fresh DynString has after its text is set: 16, or the next power of two above
// a longer text.
int32_t textCapacity(int32_t n) {
    return n < 16 ? 16 : growCapacity(n);
}

}  // namespace

// A view has capacity 0, so it returns here and the image bytes it points at are never written.
// With length 5 and capacity 16 the call zeroes the 10 bytes from 6 to 15; the terminator at 5 is
// left as it is.
void clearStringTail(DynString& s) {
    if (!s.buffer || s.capacity <= s.length + 1) return;
    std::memset(s.buffer + s.length + 1, 0, static_cast<size_t>(s.capacity - s.length - 1));
}

// Leaves type unchanged, so every caller must set type and value right after, or the cell would
// still pass for the owner of the block.
void ValueCell::releaseBlock() {
    if (type == CellString) {
        str.free();
    } else if (type == CellMemory) {
        ByteBuffer b = mem.buffer();
        b.release();
        mem.store(b);
    }
}

void ValueCell::moveFrom(ValueCell& source) {
    if (&source == this) return;
    if (type >= CellString) releaseBlock();
    *this = source;
    // The block now belongs to this cell, so source is overwritten rather than released, which
    // would free the block under its new owner.
    source.type = CellInteger;
    source.i = 0;
}

bool ValueCell::setText(MemoryPool* pool, const char* text, int32_t n) {
    if (n < 0) n = 0;
    if (n > 0) {
        const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
        if (zero) n = static_cast<int32_t>(static_cast<const char*>(zero) - text);
    }
    // From INT32_MAX / 2 on, the next power of two may no longer fit an int32_t; capacity 0 then
    // leads to the same failure as an exhausted pool.
    int32_t capacity = n < INT32_MAX / 2 ? textCapacity(n) : 0;
    char* block = capacity > 0 ? static_cast<char*>(pool->allocate(static_cast<uint32_t>(capacity)))
                               : nullptr;
    if (!block) {
        release();
        return false;
    }
    // The text may live in this cell's own block, so fill the new block before giving that back.
    if (n > 0) std::memcpy(block, text, static_cast<size_t>(n));
    // Capacity is above n, so this always writes the terminator too: 11 bytes for a text of 5.
    std::memset(block + n, 0, static_cast<size_t>(capacity - n));
    if (type >= CellString) releaseBlock();
    type = CellString;
    str.buffer = block;
    str.pool = pool;
    str.capacity = capacity;
    str.length = n;
    return true;
}

bool ValueCell::setBytes(MemoryPool* pool, const uint8_t* bytes, int32_t n) {
    // The copy is complete before the old block goes, because bytes may point into this very cell.
    // With n of 0 or less the result is an empty memory value.
    ByteBuffer copy;
    copy.init(pool);
    if (n > 0 && !copy.append(bytes, n)) {
        release();
        return false;
    }
    if (type >= CellString) releaseBlock();
    type = CellMemory;
    mem.store(copy);
    return true;
}

bool ValueCell::copyBlock(const ValueCell& source, MemoryPool* pool) {
    if (source.type == CellString) return setText(pool, source.text(), source.textLength());
    if (source.type == CellMemory) return setBytes(pool, source.mem.data, source.mem.size);
    release();
    return true;
}

bool ValueCell::equals(const ValueCell& other) const {
    if (type != other.type) return false;
    switch (type) {
        case CellInteger:
        case CellFloat:
            // Floats are compared by pattern as well: 0.0 and -0.0 differ, while a NaN equals a
            // NaN of the same bits.
            return i == other.i;
        case CellString:
            return textLength() == other.textLength() &&
                   std::memcmp(text(), other.text(), static_cast<size_t>(textLength())) == 0;
        case CellMemory:
            return mem.size == other.mem.size &&
                   (mem.size == 0 ||
                    std::memcmp(mem.data, other.mem.data, static_cast<size_t>(mem.size)) == 0);
        default:
            return false;
    }
}

void ValueCell::viewText(const char* t) {
    type = CellString;
    str.buffer = const_cast<char*>(t);
    str.pool = nullptr;
    str.capacity = 0;
    str.length = static_cast<int32_t>(std::strlen(t));
}

void ValueCell::viewBytes(const uint8_t* bytes, int32_t n) {
    type = CellMemory;
    mem.data = const_cast<uint8_t*>(bytes);
    mem.pool = nullptr;
    mem.size = n;
    mem.capacity = 0;
}
