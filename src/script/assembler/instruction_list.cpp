// Reading the compiler's lines into records, printing them back, and the mnemonic index.

#include "script/assembler/instruction_list.h"

#include <cstring>

#include "runtime/byte_utils.h"
#include "script/machine/opcodes.h"

namespace {

// The first entry of every mnemonic by a hash of its bytes: 256 slots, linear probing.
struct MnemonicIndex {
    // Index into instructionTable, or -1 for a free slot, which is what ends a probe.
    int16_t slot[256];
    // The slots must be cleared first, because find already runs on the half-filled index to
    // detect repeated mnemonics.
    MnemonicIndex() {
        for (int16_t& s : slot) s = -1;
        for (int32_t i = 0; i < instructionTableSize; ++i) {
            const char* m = instructionTable[i].mnemonic;
            const int32_t n = stringLength(m);
            if (find(m, n) >= 0) continue;  // a later entry of a mnemonic already there
            uint32_t h = hash(m, n);
            while (slot[h] >= 0) h = (h + 1) & 255u;
            slot[h] = static_cast<int16_t>(i);
        }
    }
    // The length and the first, middle and last bytes pick the slot.
    static uint32_t hash(const char* m, int32_t n) {
        // Needs n >= 1. For the bytes MOV the sum is 183 + 539 + 237 + 2494 = 3453; xor with 3453
        // >> 7 = 26 and the mask give slot 103.
        const uint32_t h = static_cast<uint32_t>(n) * 61u + static_cast<uint8_t>(m[0]) * 7u +
                           static_cast<uint8_t>(m[n / 2]) * 3u + static_cast<uint8_t>(m[n - 1]) * 29u;
        return (h ^ (h >> 7)) & 255u;
    }
    int32_t find(const char* m, int32_t n) const {
        // Keeps hash from reading m[-1] for an empty word, and turns away words over 15 bytes
        // without a probe.
        if (n <= 0 || n > 15) return -1;
        for (uint32_t h = hash(m, n);; h = (h + 1) & 255u) {
            const int32_t i = slot[h];
            if (i < 0) return -1;
            const char* name = instructionTable[i].mnemonic;
            int32_t k = 0;
            while (k < n && name[k] == m[k]) ++k;
            // The zero check makes the match exact: a word that is only the beginning of a longer
            // mnemonic is passed over.
            if (k == n && name[n] == 0) return i;
        }
    }
};

// Takes upper-case letters, digits and underscores with no leading digit: LOOP_1 passes, 1LOOP
// does not.
bool isLabelName(const char* name, int32_t n) {
    if (n <= 0 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (int32_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

// A byte that the assembler's lexer keeps inside a word and never changes: no blank, line
// break, comma, comment or quoting mark, control byte or lower-case letter.
struct PlainWordBytes {
    bool plain[256] = {};
    constexpr PlainWordBytes() {
        for (int32_t b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // Bytes from 0x80 up count as plain, whichever sign char gives them.
            plain[b] = b >= 0x20 && b != 0x7f && !(c >= 'a' && c <= 'z') && c != ' ' && c != ',' &&
                       c != ';' && c != '"' && c != '\'' && c != '@';
        }
    }
};

constexpr PlainWordBytes kPlainWordBytes;

bool isPlainWordByte(char c) {
    // Without the cast a signed char above 0x7f would index before the table.
    return kPlainWordBytes.plain[static_cast<uint8_t>(c)];
}

bool startsWith(const char* p, const char* e, const char* prefix) {
    const int32_t n = stringLength(prefix);
    // The length test comes first so that the comparison stays inside the line.
    return e - p >= n && std::memcmp(p, prefix, static_cast<size_t>(n)) == 0;
}

// One operand starting at o on the line that ends at e; returns where it stops (at e or at the
// comma after it), or null when the operand is not plain.
const char* readOperand(const char* o, const char* e) {
    // Reached with nothing left after the mnemonic's blank or after a trailing comma.
    if (o >= e) return nullptr;
    const char open = *o;
    if (open == '"') {
        // As the lexer reads a string: a backslash before a quote or a backslash keeps both.
        const char* r = o + 1;
        while (r < e) {
            // r[1] may be the byte at e, the line feed, so looking ahead stays inside the text and
            // cannot skip past e.
            if (*r == '\\' && (r[1] == '"' || r[1] == '\\')) {
                r += 2;
                continue;
            }
            if (*r == '"') break;
            if (*r == '\r') return nullptr;
            ++r;
        }
        if (r >= e) return nullptr;
        return r + 1;
    }
    if (open == '\'' || open == '@') {
        // These constants have no escapes: the next mark of the same kind closes them.
        const void* close = std::memchr(o + 1, open, static_cast<size_t>(e - o - 1));
        if (!close) return nullptr;
        const char* r = static_cast<const char*>(close);
        if (std::memchr(o + 1, '\r', static_cast<size_t>(r - o - 1))) return nullptr;
        return r + 1;
    }
    const char* r = o;
    while (r < e && *r != ',') {
        if (!isPlainWordByte(*r)) return nullptr;
        ++r;
    }
    return r;
}

// Reads one line [p, e) into line; false when it is not plain.
bool readLine(const char* text, const char* p, const char* e, AsmLine& line) {
    // Clears the record first, since commas is built up bit by bit and unused fields should read
    // as zero.
    line = AsmLine{};
    if (p >= e) return false;
    line.at[0] = static_cast<int32_t>(p - text);
    line.at[1] = static_cast<int32_t>(e - text);
    if (*p == ';') {
        line.type = AsmLineComment;
        return std::memchr(p, '\r', static_cast<size_t>(e - p)) == nullptr;
    }
    if (*p == '.') {
        static const char* const names[3] = {".GLOBAL ", ".STACK ", ".THREAD "};
        for (int32_t d = 0; d < 3; ++d) {
            if (!startsWith(p, e, names[d])) continue;
            const char* digits = p + stringLength(names[d]);
            // At most nine digits, so the value stays below 1,000,000,000 and cannot overflow
            // int32_t.
            if (digits == e || e - digits > 9) return false;
            int32_t value = 0;
            for (const char* q = digits; q < e; ++q) {
                if (*q < '0' || *q > '9') return false;
                value = value * 10 + (*q - '0');
            }
            if (d == 2 && value < 1) return false;
            line.type = AsmLineDirective;
            line.entry = static_cast<uint8_t>(d);
            line.at[2] = value;
            return true;
        }
        return false;
    }
    if (*p == 'E' && startsWith(p, e, "EXPORT FUNCTION ")) {
        const char* name = p + 16;
        // The name lies between the 16-byte prefix and the final colon; with nothing between them
        // the length is 0 and isLabelName refuses it.
        if (e[-1] != ':' || !isLabelName(name, static_cast<int32_t>(e - 1 - name))) return false;
        line.type = AsmLineExport;
        return true;
    }
    if (*p == 'F' && startsWith(p, e, "FUNCTION ")) {
        const char* name = p + 9;
        if (e[-1] != ':' || !isLabelName(name, static_cast<int32_t>(e - 1 - name))) return false;
        line.type = AsmLineFunction;
        return true;
    }
    const char* q = p;
    while (q < e && *q != ' ') ++q;
    // A line starting with a blank is not plain; this also makes q[-1] below a byte of the line.
    if (q == p) return false;
    if (q[-1] == ':') {
        if (q != e || !isLabelName(p, static_cast<int32_t>(q - 1 - p))) return false;
        line.type = AsmLineLabel;
        return true;
    }
    const int32_t entry = findMnemonic(p, static_cast<int32_t>(q - p));
    if (entry < 0) return false;
    line.type = AsmLineInstruction;
    line.entry = static_cast<uint8_t>(entry);
    int32_t count = 0;
    if (q < e) {
        const char* o = q + 1;
        for (;;) {
            const char* stop = readOperand(o, e);
            // The record has room for three operands, each with its length in one byte, so a
            // fourth operand or a text over 255 bytes sends the program to the text path.
            if (!stop || count == 3 || stop - o > 255) return false;
            line.at[count] = static_cast<int32_t>(o - text);
            line.length[count] = static_cast<uint8_t>(stop - o);
            if (*o == '"' || *o == '\'' || *o == '@') {
                // Only quoted operands can hold a comma, as an unquoted one ends there. A comma in
                // the second operand sets bit 1, value 2.
                if (std::memchr(o, ',', static_cast<size_t>(stop - o))) line.commas |= 1u << count;
            }
            ++count;
            if (stop == e) break;
            // Something other than a comma after a closing mark, as in "A"B, is not plain.
            if (*stop != ',') return false;
            o = stop + 1;
        }
    }
    line.count = static_cast<uint8_t>(count);
    // Compared with the first table entry of the mnemonic, the one findMnemonic returns.
    return count == instructionTable[entry].operandCount;
}

}  // namespace

int32_t findMnemonic(const char* text, int32_t length) {
    // Built on the first call and shared by later ones; the language makes this initialisation
    // happen once even with several threads.
    static const MnemonicIndex index;
    return index.find(text, length);
}

InstructionList::ReadResult InstructionList::read(MemoryPool* owner, const char* source) {
    pool = owner;
    // A null source reads as an empty text, which succeeds with no lines.
    text = source ? source : "";
    literals = "";
    const int32_t n = stringLength(text);
    int32_t lineCount = 0;
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text + n - p)))); ++p) {
        ++lineCount;
    }
    // With the last line feed guaranteed, the search for e in the loop below cannot return null.
    // Nothing has been allocated yet, so nothing needs releasing.
    if (n > 0 && text[n - 1] != '\n') return NotPlain;
    if (!lines.init(owner, sizeof(AsmLine), lineCount > 0 ? lineCount : 1)) return OutOfMemory;
    const char* end = text + n;
    for (const char* p = text; p < end;) {
        const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        AsmLine line;
        if (!readLine(text, p, e, line)) {
            lines.release();
            return NotPlain;
        }
        *lines.item<AsmLine>(lines.count++) = line;  // room for every line was taken above
        p = e + 1;
    }
    return Read;
}

void InstructionList::release() {
    // A list that was never read, or whose text was refused before init, has no pool to give back
    // to.
    if (lines.pool) lines.release();
    lines = Vector{};
}

// Works in two passes over the same records: the first adds up the exact size, the second writes
// without bounds checks. Both must therefore count the same bytes.
bool InstructionList::print(DynString& out) const {
    int64_t total = out.length;
    for (int32_t i = 0; i < lines.count; ++i) {
        const AsmLine& l = *lines.item<AsmLine>(i);
        if (l.type != AsmLineInstruction) {
            total += l.at[1] - l.at[0] + 1;
            continue;
        }
        // The 1 is the line feed, and each operand adds 1 for its blank or comma: ADD with A and
        // 10 takes 4 + 2 + 3 = 9 bytes, as in "ADD A,10" and its line feed.
        total += stringLength(instructionTable[l.entry].mnemonic) + 1;
        for (int32_t k = 0; k < l.count; ++k) total += l.length[k] + 1;
    }
    if (total >= INT32_MAX / 2) return false;
    // Capacity must exceed total by at least one byte for the closing zero. If the allocation
    // fails, out is still unchanged.
    if (out.capacity <= total) {
        char* block = static_cast<char*>(out.pool->allocate(static_cast<uint32_t>(total + 1)));
        if (!block) return false;
        if (out.buffer) memoryMove(block, out.buffer, out.length);
        out.free();
        out.buffer = block;
        out.capacity = static_cast<int32_t>(total + 1);
    }
    char* w = out.buffer + out.length;
    for (int32_t i = 0; i < lines.count; ++i) {
        const AsmLine& l = *lines.item<AsmLine>(i);
        if (l.type != AsmLineInstruction) {
            const int32_t n = l.at[1] - l.at[0];
            // The stored range excludes the line feed, so it is written separately.
            std::memcpy(w, text + l.at[0], static_cast<size_t>(n));
            w += n;
            *w++ = '\n';
            continue;
        }
        const char* m = instructionTable[l.entry].mnemonic;
        const int32_t mn = stringLength(m);
        std::memcpy(w, m, static_cast<size_t>(mn));
        w += mn;
        for (int32_t k = 0; k < l.count; ++k) {
            *w++ = k == 0 ? ' ' : ',';
            // operand picks the source text or the optimiser's literals by the sign of at; the
            // text is not terminated there, so the stored length bounds the copy.
            std::memcpy(w, operand(l, k), l.length[k]);
            w += l.length[k];
        }
        *w++ = '\n';
    }
    *w = 0;
    out.length = static_cast<int32_t>(w - out.buffer);
    return true;
}
