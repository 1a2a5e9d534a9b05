// Pattern replace and the sweep loop. A pass builds the rewritten text in a new string: the
// result equals replacing each match in place and resuming right after the inserted text.

#include "script/compiler/peephole_optimizer.h"

#include <cstring>

const PeepholeRule PeepholePatterns[10] = {
    {"SUB SP,0\n", ""},
    {"SUB %1,0\n", ""},
    {"ADD %1,0\n", ""},
    {"MUL %1,1\n", ""},
    {"PUSH %1\nPOP %1\n", ""},
    {"RET\nRET\n", "RET\n"},
    {"PUSH %1\nPOP %2\n", "MOV %2,%1\n"},
    {"MOV R%1,%2\nMOV %3,R%1\n", "MOV %3,%2\n"},
    {"MOV R2,0\nFLT R2\n", "MOV R2,0.0\n"},
    {"PUSH R1\nMOV R2,%1\nPOP R1\n", "MOV R2,%1\n"},
};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the slot number after a "%" at p. Returns the slot (0..15) and the length of the
// digits, or -1 for a malformed wildcard (no digit, three digits, or a slot above 15).
int32_t readSlot(const char* p, int32_t& digits) {
    digits = 0;
    int32_t slot = 0;
    while (isDigit(p[digits])) {
        if (digits == 2) return -1;
        slot = slot * 10 + (p[digits] - '0');
        ++digits;
    }
    if (digits == 0 || slot > 15) return -1;
    return slot;
}

enum class Match { Yes, No, Abort, OutOfMemory };

// One replacement of a pass: input [from, to) became output [outFrom, outTo).
struct Replacement {
    int32_t from, to, outFrom, outTo;
};

int32_t tagOf(const Vector& tags, int32_t line) {
    if (tags.count == 0) return -1;
    return *tags.item<int32_t>(line < tags.count ? line : tags.count - 1);
}

// The tags of the output's lines: a copied line keeps its own, a written one takes the tag of
// the line where its match began. False when the pool ran out (tags are then as they were).
bool retag(Vector& tags, const char* t, int32_t length, const DynString& out,
           const Vector& replacements) {
    Vector fresh;
    if (!fresh.init(tags.pool, sizeof(int32_t), tags.count + 1)) return false;
    bool ok = true;
    int32_t line = 0;
    int32_t at = 0;
    auto copyLines = [&](int32_t to) {
        for (; at < to; ++at) {
            if (t[at] != '\n') continue;
            const int32_t tag = tagOf(tags, line++);
            ok = ok && fresh.push(&tag);
        }
    };
    for (int32_t k = 0; k <= replacements.count; ++k) {
        if (k == replacements.count) {
            copyLines(length);
            break;
        }
        const Replacement& r = *replacements.item<Replacement>(k);
        copyLines(r.from);
        const int32_t tag = tagOf(tags, line);
        for (int32_t q = r.outFrom; q < r.outTo; ++q) {
            if (out.buffer[q] == '\n') ok = ok && fresh.push(&tag);
        }
        for (; at < r.to; ++at) {
            if (t[at] == '\n') ++line;
        }
    }
    if (out.length > 0 && out.buffer[out.length - 1] != '\n') {
        const int32_t tag = tagOf(tags, line);
        ok = ok && fresh.push(&tag);
    }
    if (!ok) {
        fresh.release();
        return false;
    }
    tags.release();
    tags = fresh;
    return true;
}

// Two captures hold the same text as zero-terminated strings (a capture never holds the
// text's terminator, but it may hold a zero byte, where the comparison stops).
bool sameCapture(const char* t, int32_t a, int32_t aLength, int32_t b, int32_t bLength) {
    int32_t i = 0;
    for (; i < aLength && i < bLength; ++i) {
        if (t[a + i] != t[b + i]) return false;
        if (t[a + i] == 0) return true;
    }
    const char endA = i < aLength ? t[a + i] : 0;
    const char endB = i < bLength ? t[b + i] : 0;
    return endA == endB;
}

// Gives text a block of at least capacity bytes, keeping its contents.
bool reserve(DynString& text, int32_t capacity) {
    if (text.buffer && text.capacity >= capacity) return true;
    char* block = static_cast<char*>(text.pool->allocate(static_cast<uint32_t>(capacity)));
    if (!block) return false;
    const int32_t length = text.buffer ? text.length : 0;
    if (text.buffer) std::memcpy(block, text.buffer, static_cast<size_t>(length));
    block[length] = 0;
    text.free();
    text.length = length;
    text.buffer = block;
    text.capacity = capacity;
    return true;
}

}  // namespace

int32_t PatternReplace::run(DynString& text, const char* pattern, const char* replacement) {
    failed = false;
    if (!text.buffer || !pattern || !*pattern) return 0;
    MemoryPool* pool = text.pool;
    for (int32_t k = 0; k < 16; ++k) {
        slotStart[k] = 0;
        slotLength[k] = 0;
    }

    DynString out;
    out.pool = pool;
    const char* t = text.buffer;
    const int32_t length = text.length;
    int32_t s = 0;
    int32_t copiedTo = 0;  // t[copiedTo .. s) is still to be copied into out
    int32_t replaced = 0;
    // A match begins with the pattern's text before its first wildcard; at any other place
    // the match fails before it captures anything, so only those places are tried.
    int32_t prefixLength = 0;
    while (pattern[prefixLength] != 0 && pattern[prefixLength] != '%') ++prefixLength;
    auto nextCandidate = [&](int32_t from) -> int32_t {
        if (prefixLength == 0) return from;
        const char first = pattern[0];
        for (int32_t at = from; at + prefixLength <= length;) {
            const void* hit = std::memchr(t + at, first, static_cast<size_t>(length - at));
            if (!hit) return length;
            at = static_cast<int32_t>(static_cast<const char*>(hit) - t);
            if (at + prefixLength > length) return length;
            if (std::memcmp(t + at, pattern, static_cast<size_t>(prefixLength)) == 0) return at;
            ++at;
        }
        return length;
    };

    auto matchAt = [&](int32_t start, int32_t& endOut) -> Match {
        for (bool& b : bound) b = false;
        int32_t i = 0;
        int32_t j = start;
        while (true) {
            char pc = pattern[i];
            if (pc == 0) {
                endOut = j;
                return Match::Yes;
            }
            if (pc == '%') {
                int32_t digits = 0;
                int32_t slot = readSlot(pattern + i + 1, digits);
                if (slot < 0) return Match::Abort;
                i += 1 + digits;
                char stop = pattern[i];
                int32_t k = j;
                while (k < length && t[k] != stop) ++k;
                if (k >= length) return Match::Abort;
                if (!bound[slot]) {
                    slotStart[slot] = j;
                    slotLength[slot] = k - j;
                    bound[slot] = true;
                } else if (slot != 0 && !sameCapture(t, slotStart[slot], slotLength[slot], j,
                                                     k - j)) {
                    return Match::No;
                }
                j = k;
                continue;
            }
            if (j < length && t[j] == pc) {
                ++i;
                ++j;
                continue;
            }
            return Match::No;
        }
    };

    auto emitReplacement = [&]() -> bool {
        for (const char* r = replacement; *r;) {
            if (*r == '%') {
                int32_t digits = 0;
                int32_t slot = readSlot(r + 1, digits);
                if (slot < 0) return true;  // a malformed wildcard cuts the text short
                if (!out.appendBytes(t + slotStart[slot], slotLength[slot])) return false;
                r += 1 + digits;
                continue;
            }
            if (!out.appendChar(*r)) return false;
            ++r;
        }
        return true;
    };

    Vector replacements;
    bool outOfMemory = !out.set("") ||
                       (lineTags && !replacements.init(pool, sizeof(Replacement), 16));
    while (!outOfMemory && s < length) {
        s = nextCandidate(s);
        if (s >= length) break;
        int32_t end = s;
        Match m = matchAt(s, end);
        if (m == Match::OutOfMemory) {
            outOfMemory = true;
            break;
        }
        if (m == Match::Abort) break;
        if (m == Match::No || end == s) {
            ++s;
            continue;
        }
        // Every rule shortens the text, so the output is given the input's size at once and
        // does not pass through blocks of every power of two while the input is held.
        if (replaced == 0 && !reserve(out, length + 1)) {
            outOfMemory = true;
            break;
        }
        if (!out.appendBytes(t + copiedTo, s - copiedTo)) {
            outOfMemory = true;
            break;
        }
        const int32_t outFrom = out.length;
        if (!emitReplacement()) {
            outOfMemory = true;
            break;
        }
        const Replacement done{s, end, outFrom, out.length};
        if (lineTags && !replacements.push(&done)) {
            outOfMemory = true;
            break;
        }
        ++replaced;
        s = end;
        copiedTo = end;
    }
    if (!outOfMemory && replaced > 0 && !out.appendBytes(t + copiedTo, length - copiedTo)) {
        outOfMemory = true;
    }
    if (!outOfMemory && replaced > 0 && lineTags) {
        outOfMemory = !retag(*lineTags, t, length, out, replacements);
    }
    if (replacements.pool) replacements.release();
    if (outOfMemory) {
        out.free();
        failed = true;
        return 0;
    }
    if (replaced == 0) {
        out.free();
        return 0;
    }
    text.free();
    text = out;
    return 1;
}

bool optimizeAssembly(DynString& text) {
    return optimizeAssembly(text, nullptr);
}

bool optimizeAssembly(DynString& text, Vector* lineTags) {
    PatternReplace replace;
    replace.lineTags = lineTags;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const PeepholeRule& rule : PeepholePatterns) {
            if (replace.run(text, rule.pattern, rule.replacement)) changed = true;
            if (replace.failed) return false;
        }
    }
    return true;
}
