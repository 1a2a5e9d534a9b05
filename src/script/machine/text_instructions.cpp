// String and memory instructions. Strings are zero-terminated DynStrings whose capacity follows
// the DynString growth rule (it shows through STRTMEM); memory values are ByteBuffers.

#include "script/machine/text_instructions.h"

#include <cstring>

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "script/machine/substring_search.h"

namespace {

// Runs the string and memory instructions on ValueCells: the exec functions test operand types,
// compute, write the destination cell and return null when done, or a non-null string when they
// stop. An operand may be the destination cell itself, so inputs are read or copied aside before
// the destination changes or its old block is freed. Searches go through BytePattern or findBytes.
// Because execStrtmem turns a string's whole buffer into memory, code that moves a string to a new
// block also zeroes the bytes behind the text.
const uint8_t* bytesOf(const ValueCell& s) {
    return reinterpret_cast<const uint8_t*>(s.text());
}

// Re-reads a string's length after its bytes were changed in place, never past its buffer.
void refreshLength(DynString& s) {
    const void* zero = std::memchr(s.buffer, 0, static_cast<size_t>(s.capacity));
    // With no zero left, the last byte is given up for the terminator, so the length is at most
    // capacity - 1: a full 8-byte buffer measures 7.
    if (!zero) {
        s.buffer[s.capacity - 1] = 0;
        zero = s.buffer + s.capacity - 1;
    }
    s.length = static_cast<int32_t>(static_cast<const char*>(zero) - s.buffer);
}

}  // namespace

const char* execStrlen(ValueCell& d, const ValueCell& s) {
    if (!s.isString()) return "strlen parameters error.";
    d.setInt(s.textLength());
    return nullptr;
}

// Appends s to d's text; an integer s adds one character, its low byte.
const char* execStrcat(ValueCell& d, const ValueCell& s) {
    if (!d.isString() || !(s.isString() || s.isInteger())) return "strcat parameters error.";
    DynString& str = d.str;
    const char* old = str.buffer;
    // Appending a string to itself is safe: a grown block is filled before the old one goes.
    bool ok = s.isString() ? str.appendBytes(s.text(), s.textLength())
                           : str.appendChar(static_cast<char>(s.i));
    if (!ok) {
        d.release();
        return "";
    }
    // A changed pointer means the text moved to a new block, whose bytes behind the text would
    // otherwise show through execStrtmem.
    if (str.buffer != old) clearStringTail(str);
    return nullptr;
}

// Replaces the occurrences of a in d by b in two passes: the first counts matches to size the new
// block, the second copies the text between them and b in their place. Both passes go on behind
// the whole match, so matches never overlap: "aa" in "aaaaa" is found at 0 and 2. An empty d, an
// empty a or no match leaves d as it is.
const char* execStrrep(MemoryPool* pool, ValueCell& d, const ValueCell& a, const ValueCell& b) {
    if (!d.isString() || !a.isString() || !b.isString()) return "strrep parameters error.";
    const int32_t n = d.textLength();
    const int32_t m = a.textLength();
    if (n == 0 || m == 0) return nullptr;
    const uint8_t* text = bytesOf(d);
    BytePattern pattern;
    pattern.prepare(bytesOf(a), m);
    int64_t matches = 0;
    for (int32_t p = pattern.findIn(text, n, 0); p >= 0; p = pattern.findIn(text, n, p + m)) {
        ++matches;
    }
    if (matches == 0) return nullptr;
    const int32_t r = b.textLength();
    // Computed in 64 bits, since many matches times a long replacement can exceed int32_t.
    // Replacing "," by "--" in "a,b,c" gives 5 + 2 * (2 - 1) = 7.
    const int64_t length = n + matches * (int64_t{r} - m);
    if (length >= INT32_MAX / 2) return "";
    // The text is rebuilt by appending into the same string, so it keeps its capacity unless
    // the result outgrows it.
    DynString& str = d.str;
    // The comparison is strict because the terminator needs one byte more than the text.
    int32_t capacity = length < str.capacity ? str.capacity : growCapacity(int32_t(length));
    char* block = static_cast<char*>(pool->allocate(static_cast<uint32_t>(capacity)));
    if (!block) return "";
    int32_t out = 0;
    int32_t from = 0;
    for (int32_t p = pattern.findIn(text, n, 0); p >= 0; p = pattern.findIn(text, n, from)) {
        std::memcpy(block + out, text + from, static_cast<size_t>(p - from));
        out += p - from;
        std::memcpy(block + out, b.text(), static_cast<size_t>(r));
        out += r;
        from = p + m;
    }
    std::memcpy(block + out, text + from, static_cast<size_t>(n - from));
    out += n - from;
    // Zeroing the rest both terminates the text and clears the tail.
    std::memset(block + out, 0, static_cast<size_t>(capacity - out));
    // a or b may be d itself: the old block is given back only now.
    str.free();
    str.buffer = block;
    str.pool = pool;
    str.capacity = capacity;
    str.length = out;
    return nullptr;
}

const char* execStrchr(ValueCell& d, const ValueCell& s, const ValueCell& index) {
    if (!s.isString() || !index.isInteger()) return "strchr parameters error.";
    int32_t i = index.i;
    // An index outside the text reads as 0; a byte inside it is read unsigned, unlike in execAsc.
    int32_t v = i >= 0 && i < s.textLength() ? bytesOf(s)[i] : 0;
    d.setInt(v);
    return nullptr;
}

const char* execStrtoi(ValueCell& d, const ValueCell& s) {
    if (!s.isString()) return "strtoi parameters error.";
    // The text is parsed before setInt writes, so d may be s.
    d.setInt(textToInt(s.text()));
    return nullptr;
}

const char* execStrtof(ValueCell& d, const ValueCell& s) {
    if (!s.isString()) return "strtof parameters error.";
    d.setFloat(textToFloat(s.text()));
    return nullptr;
}

const char* execStrfri(MemoryPool* pool, ValueCell& d, const ValueCell& v) {
    if (!v.isNumber()) return "strfri parameters error.";
    int32_t value = v.type == CellFloat ? truncateToInt(v.f) : v.i;
    char text[16] = {};
    // The longest int32_t text, -2147483648, has 11 characters and fits with its terminator.
    // Formatting into a local buffer also lets d and v be one cell.
    int32_t n = intToText(value, text, sizeof text);
    return d.setText(pool, text, n) ? nullptr : "";
}

const char* execStrfrf(MemoryPool* pool, ValueCell& d, const ValueCell& v) {
    if (!v.isNumber()) return "strfrf parameters error.";
    char text[64] = {};
    floatToText(v.asFloat(), text, sizeof text, 6);
    // Keeps strlen inside the buffer even if the text filled it to the last byte.
    text[sizeof text - 1] = 0;
    return d.setText(pool, text, static_cast<int32_t>(std::strlen(text))) ? nullptr : "";
}

// Writes one byte at an index of d's text, growing the buffer when needed and keeping the length
// at the first zero. An integer d becomes an empty string first, and stays one if the operand
// check then fails.
const char* execStrset(MemoryPool* pool, ValueCell& d, const ValueCell& index, const ValueCell& c) {
    // The index and byte are taken before d changes: either may be d itself.
    const bool indexOk = index.isInteger() && index.i >= 0;
    const bool byteOk = c.isInteger();
    const int32_t i = index.i;
    const char byte = static_cast<char>(c.i);
    if (d.isInteger() && !d.setText(pool, "", 0)) return "";
    if (!d.isString() || !indexOk || !byteOk) return "strset parameters error.";
    DynString& s = d.str;
    // The last byte of the buffer is reserved for the terminator: with capacity 8, index 6 is
    // written in place and index 7 grows the buffer.
    if (i >= s.capacity - 1) {
        // Doubles from 8 until the index and a terminator fit: i = 20 needs 22 bytes and gets 32.
        // The 64-bit type lets the loop pass the int32_t range before the limit is tested.
        int64_t capacity = 8;
        while (capacity < int64_t{i} + 2) capacity *= 2;
        if (capacity >= INT32_MAX / 2) return "";
        char* block = static_cast<char*>(pool->allocate(static_cast<uint32_t>(capacity)));
        if (!block) return "";
        std::memset(block, 0, static_cast<size_t>(capacity));
        const int32_t length = s.length;
        std::memcpy(block, s.buffer, static_cast<size_t>(length));
        s.free();
        s.buffer = block;
        s.pool = pool;
        s.capacity = static_cast<int32_t>(capacity);
        s.length = length;
    }
    s.buffer[i] = byte;
    // A zero inside the text cuts it there. A nonzero byte over the terminator joins the text to
    // the bytes already behind it, so the length is searched again: in a zero-filled 8-byte buffer
    // holding "ab", writing 'd' at 3 leaves length 2, and then 'c' at 2 makes "abcd", length 4.
    if (i < s.length) {
        if (byte == 0) s.length = i;
    } else if (i == s.length && byte != 0) {
        refreshLength(s);
    }
    return nullptr;
}

const char* execStrfind(ValueCell& d, const ValueCell& s, const ValueCell& t) {
    if (!s.isString() || !t.isString()) return "strfind parameters error.";
    int32_t at = -1;
    // An empty s gives -1 even when t is empty, while a nonempty s finds an empty t at 0.
    if (s.textLength() > 0) at = findBytes(bytesOf(s), s.textLength(), bytesOf(t), t.textLength());
    d.setInt(at);
    return nullptr;
}

const char* execStrcut(ValueCell& d, const ValueCell& a, const ValueCell& b) {
    if (!d.isString() || !a.isInteger() || !b.isInteger()) return "strcut parameters error.";
    if (d.textLength() == 0) return nullptr;
    ::stringCut(d.str.buffer, a.i, b.i);
    // stringCut gets only the bare buffer, so the stored length must be measured again here.
    d.str.length = static_cast<int32_t>(std::strlen(d.str.buffer));
    return nullptr;
}

const char* execStrtmem(ValueCell& d) {
    if (!d.isString()) return "strtmem parameters error.";
    // The memory value takes over the whole buffer, terminator and tail included.
    DynString s = d.str;
    // The block and its pool pass to d.mem without copying. The size becomes the capacity, not the
    // text length: "ab" in an 8-byte buffer turns into 8 bytes of memory.
    d.type = CellMemory;
    d.mem.data = reinterpret_cast<uint8_t*>(s.buffer);
    d.mem.pool = s.pool;
    d.mem.size = s.capacity;
    d.mem.capacity = s.capacity;
    return nullptr;
}

const char* execAsc(ValueCell& d, const ValueCell& s) {
    if (!s.isString()) return "asc parameters error.";
    // The byte is read as signed: 233 gives -23 here but 233 in execStrchr. An empty string gives
    // its terminator, 0.
    d.setInt(static_cast<int8_t>(s.text()[0]));
    return nullptr;
}

const char* execMembyte(ValueCell& d, const ValueCell& index, const ValueCell& m) {
    if (!m.isMemory() || !index.isInteger()) return "membyte parameters error.";
    int32_t i = index.i;
    // An index outside the block reads as 0, the same as a stored zero byte.
    int32_t v = i >= 0 && i < m.mem.size ? m.mem.data[i] : 0;
    d.setInt(v);
    return nullptr;
}

// Writes one byte into d's memory, extending it when the index lies at or past the end. An integer
// d becomes empty memory first, even if the operand check then fails.
const char* execMemset(MemoryPool* pool, ValueCell& d, const ValueCell& index, const ValueCell& v) {
    const bool indexOk = index.isInteger() && index.i >= 0;
    const bool valueOk = v.isInteger();
    const int32_t i = index.i;
    const uint8_t byte = static_cast<uint8_t>(v.i);
    if (d.isInteger()) {
        d.type = CellMemory;
        ByteBuffer empty;
        empty.init(pool);
        d.mem.store(empty);
    }
    if (!d.isMemory() || !indexOk || !valueOk) return "memset parameters error.";
    CellBytes& m = d.mem;
    if (i >= m.capacity) {
        // An index too large to grow for gets capacity 0, which skips the allocation and leaves
        // the old block in place on the failure return.
        int32_t capacity = i < INT32_MAX / 2 ? growCapacity(i) : 0;
        uint8_t* block =
            capacity > 0 ? static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(capacity)))
                         : nullptr;
        if (!block) return "";
        if (m.size > 0) std::memcpy(block, m.data, static_cast<size_t>(m.size));
        // The old block goes back to the pool recorded with it, so this must come before m.pool is
        // replaced.
        if (m.capacity > 0) m.pool->free(m.data);
        m.data = block;
        m.pool = pool;
        m.capacity = capacity;
    }
    // Bytes between the old end and the new one read as zero.
    if (i >= m.size) {
        std::memset(m.data + m.size, 0, static_cast<size_t>(i - m.size));
        // Writing index 5 into 2 bytes zeroes bytes 2 to 4 and makes the size 6.
        m.size = i + 1;
    }
    m.data[i] = byte;
    return nullptr;
}

const char* execMemfind(ValueCell& d, const ValueCell& a, const ValueCell& b) {
    if (!a.isMemory() || !b.isMemory()) return "memfind parameters error.";
    // Unlike execStrfind, an empty b is found at 0 even when a is empty.
    d.setInt(findBytes(a.mem.data, a.mem.size, b.mem.data, b.mem.size));
    return nullptr;
}

const char* execMemlen(ValueCell& d, const ValueCell& m) {
    // Only memory has a size; anything else measures 0.
    d.setInt(m.isMemory() ? m.mem.size : 0);
    return nullptr;
}

// Keeps count bytes from position on and drops the rest, without changing the capacity: position 2
// and count 3 move bytes 2 to 4 to the front and set the size to 3.
const char* execMemtrm(ValueCell& m, const ValueCell& position, const ValueCell& count) {
    if (!m.isMemory() || !position.isInteger() || !count.isInteger()) {
        return "memtrm parameters error.";
    }
    int32_t p = position.i;
    int32_t n = count.i;
    // The sum is taken in 64 bits, so two large operands cannot wrap around and pass the test.
    if (p < 0 || n < 0 || int64_t{p} + n > m.mem.size) return "memtrm out of range.";
    // Source and target can overlap, which memmove allows and memcpy does not.
    if (n > 0) std::memmove(m.mem.data, m.mem.data + p, static_cast<size_t>(n));
    m.mem.size = n;
    return nullptr;
}

namespace {

// Appends n bytes to a memory cell's block, as ByteBuffer appends them.
bool appendBytes(ValueCell& m, const void* bytes, int32_t n) {
    ByteBuffer b = m.mem.buffer();
    const bool ok = b.append(bytes, n);
    // The buffer's fields are written back after a failed append too, so the cell always matches
    // what append left.
    m.mem.store(b);
    return ok;
}

}  // namespace

const char* execMemcat(MemoryPool* pool, ValueCell& m, const ValueCell& s) {
    if (!m.isMemory() || !(s.isMemory() || s.isInteger())) return "memcat crash.";
    if (s.isInteger()) {
        uint8_t byte = static_cast<uint8_t>(s.i);
        return appendBytes(m, &byte, 1) ? nullptr : "memcat crash.";
    }
    if (&s != &m) return appendBytes(m, s.mem.data, s.mem.size) ? nullptr : "memcat crash.";
    // Appending a block to itself: its bytes are copied aside first, since growing gives the
    // old block back before the new bytes are written.
    int32_t n = m.mem.size;
    if (n == 0) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(n)));
    if (!copy) return "memcat crash.";
    std::memcpy(copy, m.mem.data, static_cast<size_t>(n));
    bool ok = appendBytes(m, copy, n);
    // The copy is freed whether or not the append succeeded.
    pool->free(copy);
    return ok ? nullptr : "memcat crash.";
}

// Turns m into a string of its bytes up to the first zero, or of all its bytes when there is none:
// 'a', 'b', 0, 'c' becomes "ab".
const char* execMemtstr(MemoryPool* pool, ValueCell& m) {
    if (!m.isMemory()) return "memstr crash.";
    int32_t n = m.mem.size;
    if (n > 0) {
        const void* zero = std::memchr(m.mem.data, 0, static_cast<size_t>(n));
        if (zero) n = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - m.mem.data);
    }
    return m.setText(pool, reinterpret_cast<const char*>(m.mem.data), n) ? nullptr
                                                                         : "memstr crash.";
}
