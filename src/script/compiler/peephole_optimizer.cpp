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

}  // namespace

void PatternReplace::release() {
    for (DynString& s : slots) s.free();
    scratch.free();
}

int32_t PatternReplace::run(DynString& text, const char* pattern, const char* replacement) {
    failed = false;
    if (!text.buffer || !pattern || !*pattern) return 0;
    MemoryPool* pool = text.pool;
    for (DynString& s : slots) {
        s.pool = pool;
        s.buffer = nullptr;
        s.capacity = s.length = 0;
    }
    scratch.pool = pool;
    scratch.buffer = nullptr;
    scratch.capacity = scratch.length = 0;

    DynString out;
    out.pool = pool;
    const char* t = text.buffer;
    const int32_t length = text.length;
    int32_t s = 0;
    int32_t copiedTo = 0;  // t[copiedTo .. s) is still to be copied into out
    int32_t replaced = 0;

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
                if (!scratch.set("") || !scratch.appendBytes(t + j, k - j)) {
                    return Match::OutOfMemory;
                }
                if (!bound[slot]) {
                    if (!slots[slot].set(scratch.text())) return Match::OutOfMemory;
                    bound[slot] = true;
                } else if (slot != 0 && std::strcmp(slots[slot].text(), scratch.text()) != 0) {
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
                if (!out.append(slots[slot].text())) return false;
                r += 1 + digits;
                continue;
            }
            if (!out.appendChar(*r)) return false;
            ++r;
        }
        return true;
    };

    bool outOfMemory = !out.set("");
    while (!outOfMemory && s < length) {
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
        if (!out.appendBytes(t + copiedTo, s - copiedTo) || !emitReplacement()) {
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
    release();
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
    PatternReplace replace;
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
