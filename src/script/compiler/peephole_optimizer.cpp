// Pattern replace and the sweep loop. A pass builds the rewritten text in a new string: the
// result equals replacing each match in place and resuming right after the inserted text.

#include "script/compiler/peephole_optimizer.h"

#include <cstring>

#include "runtime/byte_utils.h"
#include "script/machine/opcodes.h"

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

namespace {

// A rule operand: a literal text (in the table's arena), then optionally a capture slot that
// takes the rest of the operand.
struct RuleOperand {
    int32_t literalAt;
    int32_t literalLength;
    int32_t slot;  // -1: the operand is the literal alone
};

struct RuleLine {
    int32_t entry;  // first table entry of the mnemonic
    int32_t count;
    RuleOperand operands[3];
    int32_t textAt;  // the line's text in the arena (for a line that ends in it)
    int32_t textLength;
};

struct RuleRecord {
    RuleLine pattern[4];
    int32_t patternLines;
    RuleLine replacement[4];
    int32_t replacementLines;
    // The first line is a bare mnemonic ("RET"): a line whose text ends in it matches too, as
    // the text pattern does; the replacement then begins with that same line, so the line is
    // kept as it stands.
    bool suffixFirst;
    bool beforeComma[16];  // slots the replacement writes before a comma
    int32_t headAt;        // the opening word of a rule with operands ("PUSH"), in the arena
    int32_t headLength;
};

struct RuleTable {
    static constexpr int32_t kRuleCount = 10;
    bool usable = false;
    RuleRecord rules[kRuleCount];
    char arena[1024];
    int32_t used = 0;

    int32_t keep(const char* p, int32_t n) {
        if (used + n + 1 > static_cast<int32_t>(sizeof(arena))) return -1;
        const int32_t at = used;
        std::memcpy(arena + used, p, static_cast<size_t>(n));
        arena[used + n] = 0;
        used += n + 1;
        return at;
    }

    // One line of a pattern or replacement, [p, e) without its line feed.
    bool translateLine(const char* p, const char* e, RuleLine& line) {
        line = RuleLine{};
        line.textLength = static_cast<int32_t>(e - p);
        line.textAt = keep(p, line.textLength);
        if (line.textAt < 0) return false;
        const char* q = p;
        while (q < e && *q != ' ') ++q;
        line.entry = findMnemonic(p, static_cast<int32_t>(q - p));
        if (line.entry < 0) return false;
        if (q < e) {
            for (const char* o = q + 1;;) {
                if (line.count == 3) return false;
                RuleOperand& op = line.operands[line.count++];
                const char* r = o;
                while (r < e && *r != ',' && *r != '%') {
                    if (*r == ' ') return false;
                    ++r;
                }
                op.literalLength = static_cast<int32_t>(r - o);
                op.literalAt = keep(o, op.literalLength);
                op.slot = -1;
                if (op.literalAt < 0) return false;
                if (r < e && *r == '%') {
                    int32_t digits = 0;
                    op.slot = readSlot(r + 1, digits);
                    if (op.slot < 0) return false;
                    r += 1 + digits;
                } else if (op.literalLength == 0) {
                    return false;
                }
                if (r == e) break;
                if (*r != ',') return false;
                o = r + 1;
            }
        }
        return line.count == instructionTable[line.entry].operandCount;
    }

    // The lines of a pattern or replacement text, each ended by a line feed.
    bool translateLines(const char* text, RuleLine* lines, int32_t& count) {
        count = 0;
        for (const char* p = text; *p;) {
            const char* e = std::strchr(p, '\n');
            if (!e || count == 4 || !translateLine(p, e, lines[count])) return false;
            ++count;
            p = e + 1;
        }
        return true;
    }

    bool translate(const PeepholeRule& source, RuleRecord& rule) {
        rule = RuleRecord{};
        if (!translateLines(source.pattern, rule.pattern, rule.patternLines) ||
            rule.patternLines == 0 ||
            !translateLines(source.replacement, rule.replacement, rule.replacementLines) ||
            rule.replacementLines > rule.patternLines) {
            return false;
        }
        bool bound[16] = {};
        for (int32_t l = 0; l < rule.patternLines; ++l) {
            for (int32_t k = 0; k < rule.pattern[l].count; ++k) {
                const int32_t slot = rule.pattern[l].operands[k].slot;
                if (slot >= 0) bound[slot] = true;
            }
        }
        for (int32_t l = 0; l < rule.replacementLines; ++l) {
            const RuleLine& line = rule.replacement[l];
            for (int32_t k = 0; k < line.count; ++k) {
                const RuleOperand& op = line.operands[k];
                if (op.slot < 0) continue;
                // Written operands are a capture alone or a literal alone.
                if (op.slot == 0 || !bound[op.slot] || op.literalLength > 0) return false;
                if (k + 1 < line.count) rule.beforeComma[op.slot] = true;
            }
        }
        const RuleLine& first = rule.pattern[0];
        if (first.count == 0) {
            const RuleLine* again = rule.replacementLines > 0 ? &rule.replacement[0] : nullptr;
            rule.suffixFirst = true;
            return again && again->textLength == first.textLength &&
                   std::memcmp(arena + again->textAt, arena + first.textAt,
                               static_cast<size_t>(first.textLength)) == 0;
        }
        // The opening word must not end another mnemonic, or "XPUSH a" would hold "PUSH ".
        const char* word = instructionTable[first.entry].mnemonic;
        const int32_t n = stringLength(word);
        for (int32_t i = 0; i < instructionTableSize; ++i) {
            const char* other = instructionTable[i].mnemonic;
            const int32_t m = stringLength(other);
            if (m > n && std::memcmp(other + m - n, word, static_cast<size_t>(n)) == 0) {
                return false;
            }
        }
        rule.headAt = keep(word, n);
        rule.headLength = n;
        return rule.headAt >= 0;
    }

    RuleTable() {
        usable = true;
        for (int32_t r = 0; r < kRuleCount && usable; ++r) {
            usable = translate(PeepholePatterns[r], rules[r]);
        }
    }
};

const RuleTable& ruleTable() {
    static const RuleTable table;
    return table;
}

// The captures of one match: where each slot's text lies, in the list's terms.
struct Binding {
    int32_t at[16];
    int32_t length[16];
    bool bound[16];
    bool comma[16];  // the capture holds a comma
};

enum MatchResult { NoMatch, Matched, MatchedEnd, Unsure };

// A line a replacement dropped, until the sweep's end.
constexpr uint8_t kGone = 255;

struct RecordRewriter {
    const RuleTable& table;
    InstructionList& list;

    const char* textOf(const AsmLine& line, int32_t k) const { return list.operand(line, k); }

    // A line of the list whose printed text ends in the n bytes at tail.
    bool endsIn(const AsmLine& line, const char* tail, int32_t n) const {
        if (line.type != AsmLineInstruction) {
            const int32_t size = line.at[1] - line.at[0];
            return size >= n && std::memcmp(list.text + line.at[1] - n, tail,
                                            static_cast<size_t>(n)) == 0;
        }
        if (line.count > 0 && line.length[line.count - 1] >= n) {
            const int32_t k = line.count - 1;
            return std::memcmp(textOf(line, k) + line.length[k] - n, tail,
                               static_cast<size_t>(n)) == 0;
        }
        char printed[1024];
        const char* m = instructionTable[line.entry].mnemonic;
        const int32_t mn = stringLength(m);
        std::memcpy(printed, m, static_cast<size_t>(mn));
        int32_t length = mn;
        for (int32_t k = 0; k < line.count; ++k) {
            printed[length++] = k == 0 ? ' ' : ',';
            std::memcpy(printed + length, textOf(line, k), line.length[k]);
            length += line.length[k];
        }
        return length >= n && std::memcmp(printed + length - n, tail, static_cast<size_t>(n)) == 0;
    }

    char lastByteOf(const AsmLine& line) const {
        if (line.type != AsmLineInstruction) return list.text[line.at[1] - 1];
        if (line.count == 0) {
            const char* m = instructionTable[line.entry].mnemonic;
            return m[stringLength(m) - 1];
        }
        const int32_t k = line.count - 1;
        return line.length[k] > 0 ? textOf(line, k)[line.length[k] - 1] : ',';
    }

    // One record against one pattern line: literals and captures, operand by operand.
    MatchResult matchLine(const RuleRecord& rule, const RuleLine& pl, const AsmLine& line,
                          Binding& b) const {
        if (line.type != AsmLineInstruction || line.entry != pl.entry || line.count != pl.count) {
            return NoMatch;
        }
        // A comma inside a string would end the text's capture early.
        if (line.count > 1 && (line.commas & ((1u << (line.count - 1)) - 1u)) != 0) return Unsure;
        for (int32_t k = 0; k < pl.count; ++k) {
            const RuleOperand& op = pl.operands[k];
            const char* t = textOf(line, k);
            const int32_t n = line.length[k];
            if (n < op.literalLength) return NoMatch;
            const char* literal = table.arena + op.literalAt;
            for (int32_t c = 0; c < op.literalLength; ++c) {
                if (t[c] != literal[c]) return NoMatch;
            }
            if (op.slot < 0) {
                if (n != op.literalLength) return NoMatch;
                continue;
            }
            const int32_t at = line.at[k] >= 0 ? line.at[k] + op.literalLength
                                                : line.at[k] - op.literalLength;
            const int32_t length = n - op.literalLength;
            if (!b.bound[op.slot]) {
                const bool comma = (line.commas >> k) & 1u;
                if (rule.beforeComma[op.slot] && comma) return Unsure;
                b.comma[op.slot] = comma;
                b.bound[op.slot] = true;
                b.at[op.slot] = at;
                b.length[op.slot] = length;
            } else if (op.slot != 0) {
                AsmLine probe{};
                probe.at[0] = b.at[op.slot];
                if (b.length[op.slot] != length ||
                    std::memcmp(list.operand(probe, 0), t + op.literalLength,
                                static_cast<size_t>(length)) != 0) {
                    return NoMatch;
                }
            }
        }
        return Matched;
    }

    // The pattern against the lines from i on, skipping lines an earlier rule of the sweep
    // took out; at receives the lines matched.
    MatchResult matchAt(const RuleRecord& rule, const AsmLine* lines, int32_t count, int32_t i,
                        Binding& b, int32_t* at) const {
        // The lines first, by mnemonic alone: most places fail there.
        int32_t next = i;
        for (int32_t l = 0; l < rule.patternLines; ++l) {
            while (next < count && lines[next].type == kGone) ++next;
            if (next >= count) return NoMatch;
            if (l > 0 && (lines[next].type != AsmLineInstruction ||
                          lines[next].entry != rule.pattern[l].entry)) {
                return NoMatch;
            }
            at[l] = next++;
        }
        for (bool& bound : b.bound) bound = false;
        MatchResult result = Matched;
        for (int32_t l = 0; l < rule.patternLines; ++l) {
            next = at[l];
            MatchResult m = matchLine(rule, rule.pattern[l], lines[next], b);
            if (m == NoMatch && l == 0 && rule.suffixFirst) {
                const RuleLine& first = rule.pattern[0];
                if (!endsIn(lines[next], table.arena + first.textAt, first.textLength)) return NoMatch;
                m = Matched;
                result = MatchedEnd;
            }
            if (m != Matched) return m;
        }
        return result;
    }

    AsmLine written(const RuleLine& rl, const Binding& b) const {
        AsmLine line{};
        line.type = AsmLineInstruction;
        line.entry = static_cast<uint8_t>(rl.entry);
        line.count = static_cast<uint8_t>(rl.count);
        for (int32_t k = 0; k < rl.count; ++k) {
            const RuleOperand& op = rl.operands[k];
            if (op.slot < 0) {
                line.at[k] = -1 - op.literalAt;
                line.length[k] = static_cast<uint8_t>(op.literalLength);
            } else {
                line.at[k] = b.at[op.slot];
                line.length[k] = static_cast<uint8_t>(b.length[op.slot]);
                if (b.comma[op.slot]) line.commas |= static_cast<uint8_t>(1u << k);
            }
        }
        return line;
    }

    // Where each rule may begin, kept as bitmaps over the lines: one per mnemonic that opens
    // a rule, and one for the lines whose last byte ends a rule's bare first line (RET).
    static constexpr int32_t kMaxKeys = 12;
    uint64_t* bits = nullptr;
    int32_t words = 0;
    int32_t keyOfEntry[instructionTableSize] = {};
    int32_t keyCount = 0;
    char endByte = 0;
    int32_t endKey = -1;

    // False when the pool has no room for the bitmaps.
    bool index() {
        for (int32_t& k : keyOfEntry) k = -1;
        for (const RuleRecord& rule : table.rules) {
            int32_t& key = keyOfEntry[rule.pattern[0].entry];
            if (key < 0) key = keyCount++;
            if (!rule.suffixFirst) continue;
            const char last = table.arena[rule.pattern[0].textAt + rule.pattern[0].textLength - 1];
            if (endKey >= 0 && last != endByte) return false;  // one such byte is kept
            endByte = last;
            if (endKey < 0) endKey = keyCount++;
        }
        if (keyCount > kMaxKeys) return false;
        words = (list.lines.count + 63) / 64;
        bits = static_cast<uint64_t*>(list.pool->allocate(
            static_cast<uint32_t>(keyCount) * static_cast<uint32_t>(words) * 8u));
        if (!bits) return false;
        fillBytes(bits, 0, keyCount * words * 8);
        for (int32_t i = 0; i < list.lines.count; ++i) mark(i, true);
        return true;
    }

    void release() {
        if (bits) list.pool->free(bits);
        bits = nullptr;
    }

    void mark(int32_t i, bool on) {
        const AsmLine& line = *list.lines.item<AsmLine>(i);
        if (line.type == kGone) return;
        const uint64_t bit = 1ull << (i & 63);
        auto set = [&](int32_t key) {
            uint64_t& w = bits[key * words + (i >> 6)];
            w = on ? (w | bit) : (w & ~bit);
        };
        if (line.type == AsmLineInstruction && keyOfEntry[line.entry] >= 0) set(keyOfEntry[line.entry]);
        if (endKey >= 0 && lastByteOf(line) == endByte) set(endKey);
    }

    // One left-to-right pass of a rule, over the lines where it may begin; -1 when the
    // records cannot follow the text. Lines a replacement drops are marked gone.
    int32_t pass(const RuleRecord& rule) {
        AsmLine* lines = list.lines.item<AsmLine>(0);
        const int32_t count = list.lines.count;
        int32_t replaced = 0;
        Binding b;
        int32_t at[4];
        const uint64_t* opens = bits + keyOfEntry[rule.pattern[0].entry] * words;
        const uint64_t* ends = rule.suffixFirst ? bits + endKey * words : nullptr;
        for (int32_t i = 0; i < count;) {
            int32_t w = i >> 6;
            uint64_t word = (opens[w] | (ends ? ends[w] : 0)) & (~0ull << (i & 63));
            while (word == 0) {
                if (++w >= words) return replaced > 0 ? 1 : 0;
                word = opens[w] | (ends ? ends[w] : 0);
            }
            i = (w << 6) + __builtin_ctzll(word);
            if (i >= count) break;
            const MatchResult m = matchAt(rule, lines, count, i, b, at);
            if (m == Unsure) return -1;
            if (m == NoMatch) {
                ++i;
                continue;
            }
            int32_t r = m == MatchedEnd ? 1 : 0;  // a line that ends in the first line stays
            for (; r < rule.replacementLines; ++r) {
                mark(at[r], false);
                lines[at[r]] = written(rule.replacement[r], b);
                mark(at[r], true);
            }
            for (; r < rule.patternLines; ++r) {
                mark(at[r], false);
                lines[at[r]].type = kGone;
            }
            i = at[rule.patternLines - 1] + 1;
            ++replaced;
        }
        return replaced > 0 ? 1 : 0;
    }

    void compact() {
        AsmLine* lines = list.lines.item<AsmLine>(0);
        int32_t w = 0;
        for (int32_t i = 0; i < list.lines.count; ++i) {
            if (lines[i].type == kGone) continue;
            if (w != i) lines[w] = lines[i];
            ++w;
        }
        list.lines.count = w;
    }

    // Whether some rule's opening word and blank occur anywhere but at a line start: in a
    // string operand, a comment, or another line that holds blanks.
    bool headInside(const char* p, int32_t n) const {
        for (const char* s = p; (s = static_cast<const char*>(std::memchr(s, ' ', static_cast<size_t>(p + n - s))));
             ++s) {
            for (const RuleRecord& rule : table.rules) {
                const int32_t h = rule.headLength;
                if (h == 0 || s - p < h) continue;
                if (std::memcmp(s - h, table.arena + rule.headAt, static_cast<size_t>(h)) == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    bool headsOnlyAtLineStarts() const {
        for (int32_t i = 0; i < list.lines.count; ++i) {
            const AsmLine& line = *list.lines.item<AsmLine>(i);
            if (line.type != AsmLineInstruction) {
                if (headInside(list.text + line.at[0], line.at[1] - line.at[0])) return false;
                continue;
            }
            for (int32_t k = 0; k < line.count; ++k) {
                // Only quoted operands hold blanks (the reader takes no other).
                const char* t = textOf(line, k);
                if ((t[0] == '"' || t[0] == '\'' || t[0] == '@') && headInside(t, line.length[k])) {
                    return false;
                }
            }
        }
        return true;
    }
};

}  // namespace

bool optimizeInstructions(InstructionList& list) {
    const RuleTable& table = ruleTable();
    if (!table.usable || list.lines.count == 0) return table.usable;
    list.literals = table.arena;
    RecordRewriter rewriter{table, list};
    if (!rewriter.headsOnlyAtLineStarts() || !rewriter.index()) {
        rewriter.release();
        return false;
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (const RuleRecord& rule : table.rules) {
            const int32_t result = rewriter.pass(rule);
            if (result < 0) {
                rewriter.release();
                return false;
            }
            if (result > 0) changed = true;
        }
    }
    rewriter.release();
    rewriter.compact();
    return true;
}
