// The debugger's view of a stopped program: the frame walk over the BP chain, places as
// FILE:LINE in FUNC, the source lines, and the variables read through the line table (print,
// info locals and globals, backtrace).

#include <cmath>
#include <cstdio>

#include "battle/debug_session.h"
#include "runtime/byte_utils.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/compiler_records.h"

namespace {

// Turns the stopped machine's registers and cells into text for the debugger's commands. The frame
// walk starts from the current thread's ip, sp and bp and finds each caller through the return
// address and the saved BP on the stack. Printing reads the newest frame first, then resolves a
// variable into a Place, which is a first cell with a type and a size, and lets the recursive
// placeText write it out. A Place holds no value: cells are read from the machine while the text
// is made. Locals depend on frames having marked the frame bodyReady, because before that BP does
// not belong to the function.
constexpr int32_t kShownElements = 64;
constexpr int32_t kNesting = 4;
const char kHex[] = "0123456789abcdef";

// A variable's place: its first cell, its declared type and its size in cells.
struct Place {
    // Until a variable is resolved the cell is -1. It is 64 bits wide so that adding index times
    // element size to a 32-bit address cannot wrap.
    int64_t cell = -1;
    int32_t type = TypeInt;
    int32_t structIndex = -1;
    // For an array this covers all its elements, so the element count is the size divided by the
    // cells of one element: 30 cells of 3-cell structs make 10 elements.
    int32_t size = 1;
};

// The range test relies on the array types being numbered without a gap from TypeIntArray to
// TypeStructArray; a new array type has to go between them. The pointer test below relies on its
// own range in the same way.
bool isArrayType(int32_t type) {
    return type >= TypeIntArray && type <= TypeStructArray;
}
bool isPointerType(int32_t type) {
    return type >= TypeIntPtr && type <= TypeStructPtr;
}
// The element type of an array or the target type of a pointer.
int32_t innerType(int32_t type) {
    switch (type) {
        case TypeIntArray:
        case TypeIntPtr: return TypeInt;
        case TypeStringArray:
        case TypeStringPtr: return TypeString;
        case TypeFloatArray:
        case TypeFloatPtr: return TypeFloat;
        case TypeMemoryArray:
        case TypeMemoryPtr: return TypeMemory;
        // Struct arrays and struct pointers end here, but so does a plain type, so the answer
        // means something only for an array or a pointer.
        default: return TypeStruct;
    }
}

bool isNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Nine significant digits are enough to tell any two floats apart, so 0.1f shows as 0.100000001.
// NaN is written by hand because its printed form differs between C libraries.
bool appendFloat(DynString& out, float value) {
    if (std::isnan(value)) return out.append("nan");
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return out.append(text);
}

}  // namespace

// Writes the cell's run-time type and its value; the type comes from the cell itself, not from the
// declared type of the variable. A false result means that an append failed, and out may then hold
// part of the text.
bool debugValueText(DynString& out, const ValueCell& cell) {
    switch (cell.type) {
        case CellInteger: return out.appendFormat("int %1", cell.i);
        case CellFloat: return out.append("float ") && appendFloat(out, cell.f);
        case CellString: {
            bool ok = out.append("string \"");
            const char* text = cell.text();
            const int32_t n = cell.textLength();
            // The loop goes by the stored length, not by a terminator, so a zero byte inside the
            // string shows as \x00 and the text after it is still printed.
            for (int32_t k = 0; ok && k < n; ++k) {
                const uint8_t c = static_cast<uint8_t>(text[k]);
                switch (c) {
                    case '\\': ok = out.append("\\\\"); break;
                    case '"': ok = out.append("\\\""); break;
                    case '\n': ok = out.append("\\n"); break;
                    case '\r': ok = out.append("\\r"); break;
                    case '\t': ok = out.append("\\t"); break;
                    default:
                        // Bytes outside printable ASCII become \x and two hex digits, so 0xE9
                        // gives \xe9. A multi-byte character therefore shows as several escapes.
                        if (c < 0x20 || c >= 0x7F) {
                            const char hex[5] = {'\\', 'x', kHex[c >> 4], kHex[c & 15], 0};
                            ok = out.append(hex);
                        } else {
                            ok = out.appendChar(static_cast<char>(c));
                        }
                }
            }
            return ok && out.append("\"");
        }
        default: {
            bool ok = out.append("memory @");
            // Each byte gives two digits, high half first: the bytes 0A FF print as memory @0aff@.
            for (int32_t k = 0; ok && k < cell.mem.size; ++k) {
                const uint8_t b = cell.mem.data[k];
                ok = out.appendChar(kHex[b >> 4]) && out.appendChar(kHex[b & 15]);
            }
            return ok && out.append("@");
        }
    }
}

// Fills out from the innermost frame outwards and returns how many were written. For each frame it
// works out which cell holds the return address, which depends on how far the function has got
// through its entry or exit code, and then continues at that address as the caller.
int32_t DebugSession::frames(DebugFrame* out, int32_t capacity) const {
    DebugFrame none{-1, 0, 0, -1, false};
    // Set before the early return, so a caller that asks for one frame and ignores the count still
    // gets a defined frame with bodyReady false.
    if (capacity > 0) out[0] = none;
    if (!machine || !machine->threads || machine->threadCount == 0 || capacity <= 0) return 0;
    const VmThread& thread = machine->threads[machine->current];
    int32_t ip = thread.ip;
    int32_t sp = thread.sp;
    int32_t bp = thread.bp;
    int32_t count = 0;
    while (count < capacity && count < debugMaxFrames) {
        DebugFrame frame{ip, bp, bp + 1, table ? table->functionIndexAt(ip) : -1, false};
        int32_t callerBp = bp;
        const LineFunction* f = frame.function >= 0 ? table->function(frame.function) : nullptr;
        const bool prologue = f && f->body > f->start;
        // Without a known function or its entry code there is no way to tell where the return
        // address lies. The frame is still reported, as the last one.
        if (!f || !prologue || ip < 0) {
            out[count++] = frame;
            break;
        }
        // Nothing has been pushed yet, so the return address is on top of the stack and BP is
        // still the caller's.
        if (ip == f->start) {
            frame.retCell = sp;
        } else if (ip < f->body) {
            // The caller's BP has been pushed on top of the return address, which therefore lies
            // one cell higher.
            frame.retCell = sp + 1;
        } else if (ip == f->end - 4) {
            frame.retCell = sp;  // the final RET: POP BP has given the caller its BP back
        } else {
            frame.bodyReady = true;
            // In the body, BP points at the saved BP of the caller and the return address sits at
            // bp + 1, as frame was initialised. With bp 1000, the saved BP is in cell 1000 and the
            // return address in cell 1001.
            const ValueCell* saved = machine->cellAt(bp);
            callerBp = saved && saved->isInteger() ? saved->i : -1;
        }
        out[count++] = frame;
        const ValueCell* back = machine->cellAt(frame.retCell);
        // A return cell that holds no integer, or an address outside the code, ends the walk after
        // the current frame has been stored.
        if (!back || !back->isInteger() || back->i < 0 || back->i >= machine->codeSize) break;
        // The caller's ip is the address it will return to, not that of its call. Its sp is one
        // cell above the return address, as it will be once RET has popped it.
        ip = back->i;
        sp = frame.retCell + 1;
        bp = callerBp;
    }
    return count;
}

const char* DebugSession::sourceName(int32_t source) const {
    return source == LineSourceProgram ? programFile
           : source == LineSourceHeader ? "stdlib.h"
                                        : "?";
}

const char* DebugSession::sourceText(int32_t source) const {
    return source == LineSourceProgram ? programText
           : source == LineSourceHeader ? kCompileHeader
                                        : "";
}

// Copies one line, counted from 1, without its line end and trailing spaces. An empty line inside
// the text succeeds with an empty result, while a line that would start at the end of the text
// gives false. At most size - 1 bytes are copied, so size must be at least 1.
bool DebugSession::sourceLine(int32_t source, int32_t line, char* out, int32_t size) const {
    const char* p = sourceText(source);
    if (!p || line < 1) return false;
    for (int32_t k = 1; k < line; ++k) {
        while (*p && *p != '\n') ++p;
        if (!*p) return false;
        ++p;
    }
    if (!*p) return false;
    int32_t n = 0;
    // A carriage return becomes a space, so the one in a CR LF line end is removed by the trimming
    // that follows.
    for (; p[n] && p[n] != '\n' && n < size - 1; ++n) out[n] = p[n] == '\r' ? ' ' : p[n];
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
    return true;
}

void DebugSession::placeText(int32_t ip, char* out, int32_t size) const {
    if (ip < 0 && table) {
        // An ended main starts over at its first statement.
        const int32_t f = table->findFunction("main");
        if (f >= 0) ip = table->functionBreakAddress(f);
    }
    const LineEntry* entry = table ? table->lineAt(ip) : nullptr;
    const LineFunction* f = table ? table->functionAt(ip) : nullptr;
    formatInto(out, size, "%1:%2 in %3", sourceName(entry ? entry->source : LineSourceNone),
               entry ? entry->line : 0, f ? f->name : "?");
}

namespace {

// The reader of print's expression over the session's line table and machine.
struct ExpressionReader {
    // The methods share the cursor p, which moves forward only, and stop at the first false. After
    // a false result error holds the reason, since each failing path ends in fail.
    const DebugSession& session;
    const DebugFrame& frame;
    const char* p;
    const char* error = nullptr;
    // error may point into this array, so the reader must outlive any use of error and must not be
    // copied after a failure.
    char errorText[160] = {};

    bool fail(const char* text) {
        // The first reason is kept; later failures do not replace it.
        if (!error) error = text;
        return false;
    }
    void skipBlanks() {
        while (*p == ' ' || *p == '\t') ++p;
    }
    bool readName(char* name) {
        skipBlanks();
        int32_t n = 0;
        if (!isNameByte(*p) || (*p >= '0' && *p <= '9')) return fail("a variable name is expected");
        while (isNameByte(*p)) {
            // A longer name is cut to what fits, but all its bytes are consumed so that the cursor
            // ends up behind it. name must have room for kLineNameSize bytes.
            if (n < kLineNameSize - 1) name[n++] = *p;
            ++p;
        }
        name[n] = 0;
        return true;
    }
    const ValueCell* cellAt(int64_t index) const {
        return session.machine ? session.machine->cellAt(index) : nullptr;
    }
    bool variable(const char* name, Place& place) {
        const LineTable* table = session.table;
        // The ip is handed to the lookup only when BP belongs to this function; otherwise -1 goes
        // in its place.
        const int32_t at = frame.bodyReady ? frame.ip : -1;
        const LineSymbol* s = table ? table->findVariable(name, at) : nullptr;
        if (!s) {
            formatInto(errorText, static_cast<int32_t>(sizeof(errorText)),
                       "no variable \"%1\" here", name);
            return fail(errorText);
        }
        // A global's offset is its cell itself; other symbols count downwards from BP, so offset 3
        // with bp 1000 is cell 997.
        place.cell = s->kind == SymbolGlobal ? s->offset : int64_t{frame.bp} - s->offset;
        place.type = s->type;
        place.structIndex = s->structIndex;
        place.size = s->size;
        return true;
    }
    // Reads an index: a decimal number with an optional minus sign, or a variable expression whose
    // cell holds an integer. The second form calls postfix again, which is how a[b[i]] works.
    bool number(int64_t& value) {
        skipBlanks();
        bool negative = *p == '-';
        if (negative) ++p;
        if (*p >= '0' && *p <= '9') {
            value = 0;
            while (*p >= '0' && *p <= '9') {
                // Further digits are consumed but dropped once the value reaches ten billion. The
                // result stays below 10^11, which cannot overflow and is still far beyond any
                // 32-bit index.
                if (value < 10000000000ll) value = value * 10 + (*p - '0');
                ++p;
            }
            if (negative) value = -value;
            return true;
        }
        if (negative) return fail("a number is expected");
        // A variable holding an integer.
        Place place;
        if (!postfix(place)) return false;
        const ValueCell* cell = cellAt(place.cell);
        if (!cell || !cell->isInteger()) return fail("an index must be an integer");
        value = cell->i;
        return true;
    }
    // The target of the pointer at place.
    bool follow(Place& place) {
        // Replaces the pointer by its target in place. The caller must have checked that the type
        // is a pointer. Both the first and the last cell of the target must exist, so a struct
        // reaching past the end of memory is refused.
        const ValueCell* cell = cellAt(place.cell);
        if (!cell || !cell->isInteger()) return fail("the pointer holds no address");
        place.type = innerType(place.type);
        place.size = lineElementCells(*session.table, place.type, place.structIndex);
        place.cell = cell->i;
        if (!cellAt(place.cell) || !cellAt(place.cell + place.size - 1)) {
            return fail("the pointer points outside the machine's memory");
        }
        return true;
    }
    // Resolves a name and then applies [ ], . and -> from left to right, narrowing place at each
    // step. It returns at the first character that continues none of them and leaves the check of
    // that character to the caller.
    bool postfix(Place& place) {
        char name[kLineNameSize];
        if (!readName(name) || !variable(name, place)) return false;
        for (;;) {
            skipBlanks();
            if (*p == '[') {
                ++p;
                int64_t index = 0;
                if (!number(index)) return false;
                skipBlanks();
                if (*p != ']') return fail("a ']' is missing");
                ++p;
                // Must be taken before place.type changes below. For a plain value the result has
                // no meaning, but that case ends in the last branch without using it.
                const int32_t element = lineElementCells(*session.table, innerType(place.type),
                                                         place.structIndex);
                if (isArrayType(place.type)) {
                    const int32_t count = place.size / (element > 0 ? element : 1);
                    if (index < 0 || index >= count) return fail("the index is outside the array");
                    place.cell += index * element;
                    place.type = innerType(place.type);
                    place.size = element;
                } else if (isPointerType(place.type)) {
                    if (!follow(place)) return false;
                    // The pointer has no known length, so a negative index is accepted too and
                    // only memory limits it. A pointer to cell 500 with 3-cell elements and index
                    // 2 gives cell 506.
                    place.cell += index * element;
                    if (!cellAt(place.cell)) return fail("the element is outside the machine's memory");
                } else {
                    return fail("only an array or a pointer has elements");
                }
            } else if (*p == '.' || (p[0] == '-' && p[1] == '>')) {
                p += *p == '.' ? 1 : 2;
                // Both signs do the same: a struct pointer is followed first, even after a dot,
                // and a struct is used directly.
                if (place.type == TypeStructPtr && !follow(place)) return false;
                if (place.type != TypeStruct) return fail("only a struct has fields");
                char field[kLineNameSize];
                if (!readName(field)) return false;
                const LineStruct* s = session.table->structAt(place.structIndex);
                const LineMember* found = nullptr;
                for (int32_t k = 0; s && k < s->memberCount; ++k) {
                    const LineMember* m = session.table->member(s->firstMember + k);
                    const char* a = m->name;
                    const char* b = field;
                    while (*a && *b && (*a | 32) == (*b | 32)) ++a, ++b;
                    if (*a == 0 && *b == 0) found = m;
                }
                if (!found) {
                    formatInto(errorText, static_cast<int32_t>(sizeof(errorText)),
                               "no field \"%1\"", static_cast<const char*>(field));
                    return fail(errorText);
                }
                const int32_t element =
                    lineElementCells(*session.table, found->type, found->structIndex);
                place.cell += found->offset;
                place.type = found->type;
                place.structIndex = found->structIndex;
                // A count above 0 marks an array field, so 4 elements of 2 cells take 8 cells.
                place.size = found->count > 0 ? found->count * element : element;
            } else {
                return true;
            }
        }
    }
    bool expression(Place& place) {
        skipBlanks();
        int32_t stars = 0;
        while (*p == '*') {
            ++stars;
            ++p;
            skipBlanks();
        }
        if (!postfix(place)) return false;
        // The stars are applied after the postfix part, so *p[2] means the target of p[2], as in
        // C.
        for (; stars > 0; --stars) {
            if (!isPointerType(place.type)) return fail("only a pointer can be followed with '*'");
            if (!follow(place)) return false;
        }
        skipBlanks();
        // Anything left over is an error, so a + 1 is refused rather than shown as a.
        if (*p != 0) return fail("the expression goes on unexpectedly");
        return true;
    }
};

}  // namespace

namespace {

// Writes the value at place, calling itself for array elements and struct fields until single
// cells remain. Elements and fields each add one to depth.
bool placeText(const DebugSession& session, DynString& out, const Place& place, int32_t depth) {
    const LineTable& table = *session.table;
    if (isArrayType(place.type)) {
        const int32_t element = lineElementCells(table, innerType(place.type), place.structIndex);
        const int32_t count = place.size / (element > 0 ? element : 1);
        bool ok = out.append("{");
        for (int32_t k = 0; ok && k < count; ++k) {
            // Reached only when there are more than 64 elements: 64 are shown in full, and 65 show
            // the first 64 and then the dots.
            if (k == kShownElements) {
                ok = out.append(", ...");
                break;
            }
            Place item{place.cell + int64_t{k} * element, innerType(place.type), place.structIndex,
                       element};
            ok = (k == 0 || out.append(", ")) && placeText(session, out, item, depth + 1);
        }
        return ok && out.append("}");
    }
    if (place.type == TypeStruct) {
        const LineStruct* s = table.structAt(place.structIndex);
        // Only structs are cut short by depth: those at depth 0 to 4 are opened, and one at depth
        // 5 shows as {...}.
        if (!s || depth > kNesting) return out.append("{...}");
        bool ok = out.append("{");
        for (int32_t k = 0; ok && k < s->memberCount; ++k) {
            const LineMember* m = table.member(s->firstMember + k);
            const int32_t element = lineElementCells(table, m->type, m->structIndex);
            Place field{place.cell + m->offset, m->type, m->structIndex,
                        m->count > 0 ? m->count * element : element};
            ok = (k == 0 || out.append(", ")) && out.appendFormat("%1 = ", m->name) &&
                 placeText(session, out, field, depth + 1);
        }
        return ok && out.append("}");
    }
    const ValueCell* cell = session.machine ? session.machine->cellAt(place.cell) : nullptr;
    if (!cell) return out.append("(outside the machine's memory)");
    return debugValueText(out, *cell);
}

}  // namespace

void DebugSession::printExpression(const char* text) {
    if (!table || !machine) {
        say("error: the program has no variables\n");
        return;
    }
    if (*text == 0) {
        say("error: print needs a variable\n");
        return;
    }
    DebugFrame frame;
    frames(&frame, 1);
    // A running program's registers do not describe a settled frame, so its BP must not be used to
    // find locals.
    if (!stopped) frame.bodyReady = false;
    ExpressionReader reader{*this, frame, text};
    Place place;
    if (!reader.expression(place)) {
        sayFormat("error: %1\n", reader.error);
        return;
    }
    DynString out;
    out.pool = pool;
    // The leading :: is required, because inside the class plain placeText names the member that
    // formats a code address.
    if (out.format("%1 = ", text) && ::placeText(*this, out, place, 0) && out.append("\n")) {
        say(out.text());
    } else {
        say("error: no memory to show the value\n");
    }
    out.free();
}

void DebugSession::printVariables(bool globals) {
    if (!table || !machine) {
        say("error: the program has no variables\n");
        return;
    }
    DebugFrame frame;
    frames(&frame, 1);
    if (!globals && (!stopped || !frame.bodyReady)) {
        say("error: no function is stopped in its body\n");
        return;
    }
    bool any = false;
    for (int32_t i = 0; i < table->symbols.count; ++i) {
        const LineSymbol* s = table->symbol(i);
        if (globals != (s->kind == SymbolGlobal)) continue;
        // A local is listed only while ip is within from up to but not including to: with 100 and
        // 140 it shows at 100 and no longer at 140. A symbol of any other kind needs only the
        // matching function.
        if (!globals && (s->function != frame.function ||
                         (s->kind == SymbolLocal && (frame.ip < s->from || frame.ip >= s->to)))) {
            continue;
        }
        Place place{s->kind == SymbolGlobal ? s->offset : int64_t{frame.bp} - s->offset, s->type,
                    s->structIndex, s->size};
        DynString out;
        out.pool = pool;
        if (out.format("%1 = ", s->name) && ::placeText(*this, out, place, 0) && out.append("\n")) {
            say(out.text());
        }
        out.free();
        any = true;
    }
    if (!any) say(globals ? "no globals\n" : "no locals\n");
}

void DebugSession::showBacktrace() {
    if (!stopped) {
        say("error: the program is not stopped\n");
        return;
    }
    // Sized to the walk's own limit, so the capacity never cuts the trace shorter than that limit
    // does. Number 0 is the innermost frame.
    DebugFrame all[debugMaxFrames];
    const int32_t count = frames(all, debugMaxFrames);
    for (int32_t k = 0; k < count; ++k) {
        const LineEntry* entry = table ? table->lineAt(all[k].ip) : nullptr;
        const LineFunction* f = table ? table->functionAt(all[k].ip) : nullptr;
        sayFormat("#%1 %2 at %3:%4\n", k, f ? f->name : "?",
                  sourceName(entry ? entry->source : LineSourceNone), entry ? entry->line : 0);
    }
}
