// The line table's build: the marked compilation, its marks read and taken out, the lines
// followed through the optimiser and the assembler, and the look-ups of the debugger.

#include "script/compiler/line_table.h"

#include "runtime/byte_buffer.h"
#include "runtime/byte_utils.h"
#include "script/assembler/assembler.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/compiler_records.h"
#include "script/compiler/peephole_optimizer.h"
#include "script/compiler/script_compiler.h"

namespace {

// One mark of the marked text, with the fields it carries.
struct Mark {
    // Selects both the meaning of values and whether a name is stored; parseMark reads a name for
    // G, P, A, S, M, H and X only.
    char kind;
    char name[kLineNameSize];
    // The meaning depends on kind: source and zero-based line for L and D; type, struct index,
    // offset and size for G, P and A; size for S; type, struct index, offset and element count for
    // M; the parameter count for H.
    int32_t values[5];
    // Stays -1 after parsing, because a mark names no address itself; build fills it in from the
    // assembled instructions.
    int32_t address;
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares without regard to ASCII case. The final test makes both words end together, so "AB"
// does not match "abc".
bool sameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
    }
    return *a == *b;
}

bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Stops at length, at a zero byte or at kLineNameSize - 1 bytes, whichever comes first, and always
// terminates. The buffer at out must therefore have room for kLineNameSize bytes.
void copyName(char* out, const char* from, int32_t length) {
    int32_t n = 0;
    for (; n < length && n < kLineNameSize - 1 && from[n]; ++n) out[n] = from[n];
    out[n] = 0;
}

// Reads a signed decimal number at p, moving p past it and one blank.
int32_t readNumber(const char*& p) {
    bool negative = *p == '-';
    if (negative) ++p;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 0x7FFFFFFF) v = v * 10 + (*p - '0');
        ++p;
    }
    if (*p == ' ') ++p;
    return static_cast<int32_t>(negative ? -v : v);
}

void readWord(const char*& p, char* out) {
    const char* start = p;
    while (*p && *p != ' ' && *p != '\n') ++p;
    // p has already passed the whole word, so a name cut short by copyName still leaves the
    // numbers after it in their right places.
    copyName(out, start, static_cast<int32_t>(p - start));
    if (*p == ' ') ++p;
}

// Parses one mark line (after its mark byte) into mark.
void parseMark(const char* p, Mark& mark) {
    mark = Mark{};
    mark.kind = *p++;
    if (*p == ' ') ++p;
    mark.address = -1;
    // Counts the values stored. Five is the bound of the array and also what ends the loop when a
    // byte is no digit, since readNumber then gives 0 and may not move. Values the mark does not
    // carry stay 0.
    int32_t numbers = 0;
    if (mark.kind == 'G' || mark.kind == 'P' || mark.kind == 'A' || mark.kind == 'S' ||
        mark.kind == 'M' || mark.kind == 'H' || mark.kind == 'X') {
        readWord(p, mark.name);
    }
    while (numbers < 5 && *p && *p != '\n') mark.values[numbers++] = readNumber(p);
}

// The spelling of word where the text first uses it as a whole word, in place of the upper
// case the compiler gives names.
void respell(char* word, const char* text) {
    const int32_t n = stringLength(word);
    if (!text || n == 0) return;
    for (const char* p = text; *p; ++p) {
        if (upper(*p) != upper(word[0])) continue;
        // A match must begin a word: "pos" inside "xpos" is passed over.
        if (p > text && isWordByte(p[-1])) continue;
        int32_t k = 0;
        while (k < n && p[k] && upper(p[k]) == upper(word[k])) ++k;
        // A match must end a word too, so POS is not respelled from the start of "position".
        if (k < n || isWordByte(p[k])) continue;
        // Both spellings have the same length, so the name is overwritten in place and its
        // terminator stays where it is.
        for (k = 0; k < n; ++k) word[k] = p[k];
        return;
    }
}

// A label line of the assembly that opens a function: "FUNCTION NAME:" or "EXPORT FUNCTION
// NAME:"; the name goes to out.
bool functionLabel(const char* line, int32_t length, char* out) {
    const char* p = line;
    const char* end = line + length;
    // Consumes w and the blank after it, ignoring case in the line. On a mismatch p does not move,
    // so another word can be tried at the same place; w itself must be given in upper case.
    auto word = [&](const char* w) {
        const int32_t n = stringLength(w);
        if (end - p < n + 1) return false;
        for (int32_t k = 0; k < n; ++k) {
            if (upper(p[k]) != w[k]) return false;
        }
        if (p[n] != ' ') return false;
        p += n + 1;
        return true;
    };
    // The result is ignored because EXPORT is optional: with it p now stands at FUNCTION, without
    // it p is still at the start of the line.
    word("EXPORT");
    if (!word("FUNCTION")) return false;
    const char* colon = p;
    while (colon < end && *colon != ':') ++colon;
    // A line with no colon, or with nothing between the blank and the colon, opens no function.
    if (colon >= end || colon == p) return false;
    copyName(out, p, static_cast<int32_t>(colon - p));
    return true;
}

bool lineIs(const char* line, int32_t length, const char* text) {
    const int32_t n = stringLength(text);
    // The length is compared first, so memoryEqual reads no further than the line.
    return length == n && memoryEqual(line, text, n);
}

}  // namespace

// Gives at least 1, even for an unknown struct index or a struct of size 0, because typeText
// divides by the result. Struct pointers count as one cell.
int32_t lineElementCells(const LineTable& table, int32_t type, int32_t structIndex) {
    if (type == TypeStruct || type == TypeStructArray) {
        const LineStruct* s = table.structAt(structIndex);
        return s && s->size > 0 ? s->size : 1;
    }
    return 1;
}

// A set pool is the sign that there is something to give back, so a second call does nothing more.
// The text in failure is left alone, which lets build release the table and still report why.
void LineTable::release() {
    if (pool) {
        lines.release();
        functions.release();
        symbols.release();
        structs.release();
        members.release();
        hosts.release();
    }
    pool = nullptr;
    codeSize = 0;
}

// Builds twice: once plainly for the reference assembly, once with marks. Instructions then give
// the marks their addresses, function labels give the ranges, and only after that are the marks
// decoded into the table, since most of them need a function looked up by address.
bool LineTable::build(MemoryPool* owner, const char* program, const uint8_t* image,
                      uint32_t imageSize) {
    release();
    failure[0] = 0;
    if (!owner || !program) return false;
    // Records the reason, cut to fit failure, and returns false so that an early exit can return
    // it directly.
    auto refuse = [&](const char* why) {
        copyName(failure, why, 0);
        int32_t n = 0;
        for (; why[n] && n < static_cast<int32_t>(sizeof(failure)) - 1; ++n) failure[n] = why[n];
        failure[n] = 0;
        return false;
    };

    // The build as everyone builds it: its assembly is what the table must follow.
    BuildJob job;
    BytecodeImage built;
    built.init(owner);
    bool ok = job.init(owner);
    // The assembly text must outlive the build, as the marked text is compared with it further
    // down.
    job.keepAssembly = true;
    ok = ok && buildContestProgram(job, program, built);
    if (!ok) {
        job.release();
        built.release();
        return refuse("the program does not build");
    }
    // A given image has to match in size and in every byte, or the addresses of this table would
    // describe other code.
    if (image && (built.size() != imageSize || !memoryEqual(built.data(), image, imageSize))) {
        job.release();
        built.release();
        return refuse("the program builds into another image");
    }

    // The marked compilation.
    SourceSet sources;
    DynString marked;
    marked.pool = owner;
    char errorText[kCompileErrorSize];
    // The header goes in before the program, in the order of LineSourceHeader = 0 and
    // LineSourceProgram = 1, by which writeMap names the sources.
    ok = sources.init(owner) && sources.addSource(kCompileHeader) && sources.addSource(program) &&
         marked.set("") && compileProgramMarked(sources, "main", marked, errorText);
    sources.release();

    // Marks out: the text, one tag per line (the number of marks before it), the marks.
    DynString text;
    text.pool = owner;
    Vector tags;
    Vector marks;
    ok = ok && text.set("") && tags.init(owner, sizeof(int32_t), 64) &&
         marks.init(owner, sizeof(Mark), 64);
    for (int32_t at = 0; ok && at < marked.length;) {
        int32_t end = at;
        while (end < marked.length && marked.buffer[end] != '\n') ++end;
        if (marked.buffer[at] == kLineMark) {
            // Ends the mark in place so that parsing stops at its own line. The newline is lost,
            // but mark lines are not copied to text.
            if (end < marked.length) marked.buffer[end] = 0;
            Mark mark;
            parseMark(marked.buffer + at + 1, mark);
            ok = marks.push(&mark);
        } else {
            // Each kept line remembers how many marks came before it. With two marks ahead of the
            // first instruction line, its tag is 2, which later gives marks 0 and 1 that
            // instruction's address.
            const int32_t tag = marks.count;
            ok = text.appendBytes(marked.buffer + at, end - at + (end < marked.length ? 1 : 0)) &&
                 tags.push(&tag);
        }
        at = end + 1;
    }
    marked.free();
    // The tags go through the optimiser with the text, so that entry i still belongs to line i
    // after lines have changed.
    ok = ok && optimizeAssembly(text, &tags);
    // Without this equality the addresses found below would belong to other code than the built
    // image, so a difference ends the build of the table.
    if (ok && (text.length != job.assembly.length ||
               !memoryEqual(text.text(), job.assembly.text(), text.length))) {
        ok = false;
        refuse("the marked compilation gave another text");
    }
    job.release();
    built.release();

    // Every instruction's address and line.
    Assembler assembler;
    ByteBuffer output;
    output.init(owner);
    bool assembled = ok && assembler.init(owner) && assembler.run(text.text(), output);
    if (ok && !assembled) refuse("the assembler refused the marked text");
    ok = ok && assembled;
    // Set before the vectors are initialised and even when ok is already false, because release
    // frees them only when pool is set.
    pool = owner;
    ok = ok && lines.init(owner, sizeof(LineEntry), 64) &&
         functions.init(owner, sizeof(LineFunction), 8) &&
         symbols.init(owner, sizeof(LineSymbol), 16) && structs.init(owner, sizeof(LineStruct)) &&
         members.init(owner, sizeof(LineMember)) && hosts.init(owner, sizeof(LineHost), 16);
    if (ok) {
        // The end of the code, used as the end of the last function and as the address of marks
        // with no instruction after them.
        codeSize = static_cast<int32_t>(assembler.address);
        // A mark stands before the first instruction written after it.
        int32_t next = 0;
        const Vector& list = assembler.instructions;
        for (int32_t i = 0; i < list.count; ++i) {
            const AsmInstruction* ins = list.item<AsmInstruction>(i);
            // An instruction line beyond the tags takes the last one; with no tags at all line is
            // -1 and the tag becomes 0.
            const int32_t line = ins->line < tags.count ? ins->line : tags.count - 1;
            const int32_t tag = line >= 0 ? *tags.item<int32_t>(line) : 0;
            for (; next < tag && next < marks.count; ++next) {
                marks.item<Mark>(next)->address = ins->address;
            }
        }
        // Marks after the last instruction get the code size, an address at which no instruction
        // starts.
        for (; next < marks.count; ++next) marks.item<Mark>(next)->address = codeSize;

        // Functions from their labels: each starts at the first instruction after its label.
        int32_t lineNumber = 0;
        int32_t insIndex = 0;
        for (int32_t at = 0; ok && at < text.length; ++lineNumber) {
            int32_t end = at;
            while (end < text.length && text.buffer[end] != '\n') ++end;
            LineFunction f{};
            if (functionLabel(text.buffer + at, end - at, f.name)) {
                // Labels are met in text order, so insIndex only moves forward: instructions on or
                // before the label's line belong to earlier code. A label with no instruction
                // after it starts at codeSize.
                while (insIndex < list.count &&
                       list.item<AsmInstruction>(insIndex)->line <= lineNumber) {
                    ++insIndex;
                }
                f.start = insIndex < list.count ? list.item<AsmInstruction>(insIndex)->address
                                                : codeSize;
                // Without the prologue lines the body is the start itself.
                f.body = f.start;
                // The prologue: the two lines after the label.
                int32_t a = end + 1;
                int32_t b = a;
                while (b < text.length && text.buffer[b] != '\n') ++b;
                int32_t c = b + 1;
                int32_t d = c;
                while (d < text.length && text.buffer[d] != '\n') ++d;
                if (b < text.length && d <= text.length &&
                    lineIs(text.buffer + a, b - a, "PUSH BP") &&
                    lineIs(text.buffer + c, d - c, "MOV BP,SP")) {
                    f.body = f.start + 20;
                }
                // Holds for the last function only; finding the next label pulls this end back to
                // that label's start, so the ranges are adjacent and do not overlap.
                f.end = codeSize;
                f.source = LineSourceNone;
                if (functions.count > 0) {
                    functions.item<LineFunction>(functions.count - 1)->end = f.start;
                }
                ok = functions.push(&f);
            }
            at = end + 1;
        }
    }
    assembler.release();
    output.release();
    text.free();
    tags.release();

    // The marks become entries, functions' lines, symbols, structs and hosts.
    for (int32_t k = 0; ok && k < marks.count; ++k) {
        // The functions are complete by now and the marks come in text order, which the cases
        // below need: X closes a local that A has added, and M extends the struct that S opened.
        const Mark& m = *marks.item<Mark>(k);
        switch (m.kind) {
            case 'L':
            case 'D': {
                LineEntry e{m.address, m.values[0], m.values[1] + 1, m.kind == 'L' ? 1 : 0};
                if (e.source < 0) e.line = 0;
                if (m.kind == 'D') {
                    // The function whose label follows this mark.
                    const int32_t f = functionIndexAt(m.address);
                    // The mark belongs to a function only if its address is exactly that
                    // function's start.
                    if (f >= 0 && function(f)->start == m.address) {
                        functions.item<LineFunction>(f)->source = e.source;
                        functions.item<LineFunction>(f)->line = e.line;
                    }
                }
                // Of marks at one address the last holds the code that follows.
                int32_t slot = lines.count;
                while (slot > 0 && line(slot - 1)->address > e.address) --slot;
                if (slot > 0 && line(slot - 1)->address == e.address) {
                    *lines.item<LineEntry>(slot - 1) = e;
                } else if (slot == lines.count) {
                    ok = lines.push(&e);
                } else {
                    ok = lines.push(&e);
                    // The push only made room at the end; later entries move up by one before the
                    // new one takes its slot.
                    for (int32_t s = lines.count - 1; ok && s > slot; --s) {
                        *lines.item<LineEntry>(s) = *line(s - 1);
                    }
                    if (ok) *lines.item<LineEntry>(slot) = e;
                }
                break;
            }
            case 'G':
            case 'P':
            case 'A': {
                LineSymbol s{};
                copyName(s.name, m.name, kLineNameSize);
                s.kind = m.kind == 'G' ? SymbolGlobal : m.kind == 'P' ? SymbolParameter : SymbolLocal;
                s.type = m.values[0];
                s.structIndex = m.values[1];
                s.offset = m.values[2];
                s.size = m.values[3];
                s.function = m.kind == 'G' ? -1 : functionIndexAt(m.address);
                s.from = m.kind == 'A' ? m.address : 0;
                // A global is in reach over the whole code. A local runs to the end of its
                // function until an X mark shortens it, and a parameter covers its function from
                // the start.
                s.to = s.function >= 0 ? function(s.function)->end : codeSize;
                if (s.function >= 0 && m.kind == 'P') s.from = function(s.function)->start;
                // A parameter or local whose address lies in no function is dropped, so writeMap
                // can use its function index unchecked.
                if (m.kind == 'G' || s.function >= 0) ok = symbols.push(&s);
                break;
            }
            case 'X': {
                // The scope may close at the very end of a function, where the mark's address is
                // already the next one's start. With ranges [0,100) and [100,200), a mark at 100
                // looks up 99 and finds the first function.
                const int32_t f = functionIndexAt(m.address > 0 ? m.address - 1 : 0);
                // Goes backwards so that the latest local of that name is the one closed; an
                // earlier one it hid keeps its range.
                for (int32_t i = symbols.count - 1; i >= 0; --i) {
                    LineSymbol* s = symbols.item<LineSymbol>(i);
                    if (s->kind != SymbolLocal || !stringEqual(s->name, m.name)) continue;
                    if (s->function == f && s->to > m.address && s->from <= m.address) {
                        s->to = m.address;
                    }
                    break;
                }
                break;
            }
            case 'S': {
                LineStruct s{};
                copyName(s.name, m.name, kLineNameSize);
                s.size = m.values[0];
                // Members are stored in one run per struct: the M marks that follow add to members
                // and raise this struct's memberCount.
                s.firstMember = members.count;
                ok = structs.push(&s);
                break;
            }
            case 'M': {
                LineMember member{};
                copyName(member.name, m.name, kLineNameSize);
                member.type = m.values[0];
                member.structIndex = m.values[1];
                member.offset = m.values[2];
                member.count = m.values[3];
                // A member needs a struct before it; without one the build of the table fails.
                ok = structs.count > 0 && members.push(&member);
                if (ok) ++structs.item<LineStruct>(structs.count - 1)->memberCount;
                break;
            }
            case 'H': {
                LineHost h{};
                copyName(h.name, m.name, kLineNameSize);
                h.parameters = m.values[0];
                ok = hosts.push(&h);
                break;
            }
            default: break;
        }
    }
    marks.release();
    if (!ok) {
        // A reason given earlier is kept.
        if (failure[0] == 0) refuse("the line table ran out of memory");
        release();
        return false;
    }
    // The compiler's own code before the first mark (none in practice) belongs to no line.
    if (lines.count == 0 || line(0)->address > 0) {
        // Makes the entries begin at address 0, so that lineIndexAt finds one for every address
        // from 0 up.
        LineEntry first{0, LineSourceNone, 0, 0};
        ok = lines.push(&first);
        for (int32_t s = lines.count - 1; ok && s > 0; --s) {
            *lines.item<LineEntry>(s) = *line(s - 1);
        }
        if (ok) *lines.item<LineEntry>(0) = first;
    }
    // The program's own spelling of its names.
    for (int32_t i = 0; i < functions.count; ++i) {
        // The header is tried after the program, so where both contain the name, the header's
        // spelling stays.
        respell(functions.item<LineFunction>(i)->name, program);
        respell(functions.item<LineFunction>(i)->name, kCompileHeader);
    }
    for (int32_t i = 0; i < symbols.count; ++i) respell(symbols.item<LineSymbol>(i)->name, program);
    for (int32_t i = 0; i < structs.count; ++i) respell(structs.item<LineStruct>(i)->name, program);
    for (int32_t i = 0; i < members.count; ++i) respell(members.item<LineMember>(i)->name, program);
    for (int32_t i = 0; i < hosts.count; ++i) respell(hosts.item<LineHost>(i)->name, kCompileHeader);
    return ok;
}

// Binary search for the last entry at or before address. With entries at 0, 20 and 50, address 35
// accepts 20, rejects 50 and returns index 1. An address below the first entry gives -1.
int32_t LineTable::lineIndexAt(int32_t address) const {
    int32_t low = 0;
    int32_t high = lines.count - 1;
    int32_t found = -1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (line(mid)->address <= address) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

const LineEntry* LineTable::lineAt(int32_t address) const {
    const int32_t index = lineIndexAt(address);
    return index >= 0 ? line(index) : nullptr;
}

// The end is exclusive, so an address equal to codeSize is in no function.
int32_t LineTable::functionIndexAt(int32_t address) const {
    for (int32_t i = 0; i < functions.count; ++i) {
        const LineFunction* f = function(i);
        if (address >= f->start && address < f->end) return i;
    }
    return -1;
}

const LineFunction* LineTable::functionAt(int32_t address) const {
    const int32_t index = functionIndexAt(address);
    return index >= 0 ? function(index) : nullptr;
}

int32_t LineTable::findFunction(const char* name) const {
    for (int32_t i = 0; i < functions.count; ++i) {
        if (sameWord(function(i)->name, name)) return i;
    }
    return -1;
}

int32_t LineTable::functionBreakAddress(int32_t index) const {
    if (index < 0 || index >= functions.count) return -1;
    const LineFunction* f = function(index);
    for (int32_t i = 0; i < lines.count; ++i) {
        const LineEntry* e = line(i);
        // Starts at body, not start, so that a stop falls after the prologue, when BP holds the
        // frame. Entries are in address order, so the first hit is the lowest; a function with no
        // statement falls back to its start.
        if (e->statement && e->address >= f->body && e->address < f->end) return e->address;
    }
    return f->start;
}

int32_t LineTable::lineBreakAddress(int32_t source, int32_t& lineNumber) const {
    int32_t best = -1;
    int32_t bestLine = 0;
    for (int32_t i = 0; i < lines.count; ++i) {
        const LineEntry* e = line(i);
        if (!e->statement || e->source != source || e->line < lineNumber) continue;
        // An entry with no code (the next one at the same address) is no place to stop.
        if (i + 1 < lines.count && line(i + 1)->address == e->address) continue;
        if (e->address >= codeSize) continue;
        if (best < 0 || e->line < bestLine || (e->line == bestLine && e->address < best)) {
            best = e->address;
            bestLine = e->line;
        }
    }
    // When nothing is found the caller's line number stays as it was.
    if (best >= 0) lineNumber = bestLine;
    return best;
}

const LineSymbol* LineTable::findVariable(const char* name, int32_t address) const {
    const int32_t f = functionIndexAt(address);
    const LineSymbol* global = nullptr;
    const LineSymbol* local = nullptr;
    for (int32_t i = 0; i < symbols.count; ++i) {
        const LineSymbol* s = symbol(i);
        if (!sameWord(s->name, name)) continue;
        if (s->kind == SymbolGlobal) {
            // The first global of the name is kept, while for parameters and locals the last match
            // replaces earlier ones.
            if (!global) global = s;
        } else if (s->function == f && f >= 0 && address >= s->from && address < s->to) {
            local = s;  // the innermost (latest declared) wins
        }
    }
    return local ? local : global;
}

void LineTable::typeText(int32_t type, int32_t structIndex, int32_t size, char* out,
                         int32_t outSize) const {
    const LineStruct* s = structAt(structIndex);
    // An index outside structs is written as "?" rather than failing.
    const char* structName = s ? s->name : "?";
    const char* base = "int";
    switch (type) {
        case TypeFloat:
        case TypeFloatArray:
        case TypeFloatPtr: base = "float"; break;
        case TypeString:
        case TypeStringArray:
        case TypeStringPtr: base = "string"; break;
        case TypeMemory:
        case TypeMemoryArray:
        case TypeMemoryPtr: base = "memory"; break;
        case TypeStruct:
        case TypeStructArray:
        // A null base sends struct types to the formats that carry the struct's name.
        case TypeStructPtr: base = nullptr; break;
        default: break;
    }
    // These range tests rely on the order of DeclType: the array types must stay together, and so
    // must the pointer types.
    const bool array = type >= TypeIntArray && type <= TypeStructArray;
    const bool pointer = type >= TypeIntPtr && type <= TypeStructPtr;
    // Turns cells back into elements: 12 cells of a 3-cell struct give 4.
    const int32_t count = array ? size / lineElementCells(*this, type, structIndex) : 0;
    if (base) {
        if (array) {
            formatInto(out, outSize, "%1[%2]", base, count);
        } else {
            formatInto(out, outSize, pointer ? "%1*" : "%1", base);
        }
    } else if (array) {
        formatInto(out, outSize, "struct %1[%2]", structName, count);
    } else {
        formatInto(out, outSize, pointer ? "struct %1*" : "struct %1", structName);
    }
}

bool LineTable::writeMap(DynString& out, const char* programName) const {
    auto sourceName = [&](int32_t source) {
        return source == LineSourceProgram ? programName
               : source == LineSourceHeader ? "stdlib.h"
                                            : "-";
    };
    bool ok = out.appendFormat("ortivex line table 1\ncode %1\n", codeSize);
    for (int32_t i = 0; ok && i < lines.count; ++i) {
        const LineEntry* e = line(i);
        const int32_t to = i + 1 < lines.count ? line(i + 1)->address : codeSize;
        // An entry that covers no code, such as one at codeSize, is left out of the map.
        if (to <= e->address) continue;
        ok = out.appendFormat("line %1 %2 %3:%4%5\n", e->address, to, sourceName(e->source),
                              e->line, e->statement ? " statement" : "");
    }
    for (int32_t i = 0; ok && i < functions.count; ++i) {
        const LineFunction* f = function(i);
        ok = out.appendFormat("function %1 %2 %3 body %4 %5:%6\n", f->name, f->start, f->end,
                              f->body, sourceName(f->source), f->line);
    }
    for (int32_t i = 0; ok && i < symbols.count; ++i) {
        const LineSymbol* s = symbol(i);
        char type[96];
        typeText(s->type, s->structIndex, s->size, type, static_cast<int32_t>(sizeof(type)));
        if (s->kind == SymbolGlobal) {
            ok = out.appendFormat("global %1 %2 cell %3 size %4\n", s->name,
                                  static_cast<const char*>(type), s->offset, s->size);
        } else {
            ok = out.appendFormat("%1 %2 %3 %4 frame %5 size %6 from %7 to %8\n",
                                  s->kind == SymbolParameter ? "parameter" : "local",
                                  function(s->function)->name, s->name,
                                  static_cast<const char*>(type), s->offset, s->size, s->from,
                                  s->to);
        }
    }
    for (int32_t i = 0; ok && i < structs.count; ++i) {
        const LineStruct* s = structAt(i);
        ok = out.appendFormat("struct %1 size %2\n", s->name, s->size);
        for (int32_t k = 0; ok && k < s->memberCount; ++k) {
            const LineMember* m = member(s->firstMember + k);
            char type[96];
            // typeText expects cells, so the element count is multiplied here and divided out
            // again there. For a member that is no array the size is not used, and 1 will do.
            const int32_t cells = m->count > 0 ? m->count * lineElementCells(*this, m->type, m->structIndex) : 1;
            typeText(m->type, m->structIndex, cells, type, static_cast<int32_t>(sizeof(type)));
            ok = out.appendFormat("member %1 %2 %3 offset %4\n", s->name, m->name,
                                  static_cast<const char*>(type), m->offset);
        }
    }
    return ok;
}
