// Declarations of QuarnScript: identifiers and declared types, the table lookups, global and
// local variables with their storage, and the global initialisers that the boot function runs.
// Struct definitions and function declarations are in compiler_definitions.cpp.

#include "script/compiler/compiler_declarations.h"

#include "runtime/byte_utils.h"
#include "script/compiler/script_compiler.h"

namespace {

// Names of variables, members, structs, functions and parameters go through isIdentifier, so a
// word added here can no longer name any of them. The comparison is exact, so words must arrive in
// upper case.
const char* const kReserved[] = {"IF",     "ELSE",     "SWITCH", "CASE",  "WHILE",  "FOR",
                                 "BREAK",  "RETURN",   "STRUCT", "FUNCTION", "EXPORT", "HOST",
                                 "INT",    "FLOAT",    "STRING", "MEMORY", "_BOOT",  "_ASM"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts one optional sign followed by digits alone: "+12" passes, while "", "-" and "1.5" do
// not. The size of the number is not checked here; readArrayCount does that.
bool isWholeNumber(const char* word) {
    int32_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (word[i] == 0) return false;
    for (; word[i] != 0; ++i) {
        if (!isDigit(word[i])) return false;
    }
    return true;
}

}  // namespace

bool isReservedWord(const char* word) {
    // Only the reserved words that open with the word's first byte are compared.
    const char first = word[0];
    for (const char* r : kReserved) {
        if (r[0] == first && stringEqual(word, r)) return true;
    }
    return false;
}

// Null and the empty word are refused before any byte is examined. The reserved words are tested
// last, once the characters are known to fit.
bool isIdentifier(const char* word) {
    if (!word || word[0] == 0 || isDigit(word[0])) return false;
    for (const char* p = word; *p; ++p) {
        char c = *p;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !isDigit(c) && c != '_' && c != ':') return false;
    }
    return !isReservedWord(word);
}

// A struct name also gives -1, so callers that accept structs try findStruct next. VOID is a valid
// answer here, and places that need a value have to exclude it themselves.
int32_t basicTypeOfWord(const char* word) {
    if (stringEqual(word, "INT")) return TypeInt;
    if (stringEqual(word, "FLOAT")) return TypeFloat;
    if (stringEqual(word, "STRING")) return TypeString;
    if (stringEqual(word, "MEMORY")) return TypeMemory;
    if (stringEqual(word, "VOID")) return TypeVoid;
    return -1;
}

// Any base outside the four value types falls to the struct form, VOID included. Callers therefore
// have to turn VOID away first, as declareFunction does for "VOID *".
int32_t pointerTypeOf(int32_t base) {
    switch (base) {
        case TypeInt: return TypeIntPtr;
        case TypeString: return TypeStringPtr;
        case TypeFloat: return TypeFloatPtr;
        case TypeMemory: return TypeMemoryPtr;
        default: return TypeStructPtr;
    }
}

int32_t arrayTypeOf(int32_t base) {
    switch (base) {
        case TypeInt: return TypeIntArray;
        case TypeString: return TypeStringArray;
        case TypeFloat: return TypeFloatArray;
        case TypeMemory: return TypeMemoryArray;
        default: return TypeStructArray;
    }
}

// The declared type is the index, so the entries must keep the order of the type constants, with
// TypeStructPtr last. A type outside the table gives -1, as does the one slot that has no value
// kind.
int32_t kindOfDeclType(int32_t type) {
    static const int32_t kinds[] = {KindIntVar,       KindStringVar,    KindFloatVar,
                                    KindMemoryVar,    -1,               KindStructVar,
                                    KindIntAddress,   KindStringAddress, KindFloatAddress,
                                    KindMemoryAddress, KindStructAddress, KindIntPtrVar,
                                    KindStringPtrVar, KindFloatPtrVar,  KindMemoryPtrVar,
                                    KindStructPtrVar};
    return type >= 0 && type <= TypeStructPtr ? kinds[type] : -1;
}

// VOID shares the INT value kind, so a call of such a function still has a kind. Pointer types
// give address kinds, not pointer variables, because the result is a value. A plain struct gives
// -1, in line with declareFunction, which refuses to return one.
int32_t kindOfReturnType(int32_t type) {
    switch (type) {
        case TypeInt:
        case TypeVoid: return KindIntValue;
        case TypeString: return KindStringValue;
        case TypeFloat: return KindFloatValue;
        case TypeMemory: return KindMemoryValue;
        case TypeIntPtr: return KindIntAddress;
        case TypeStringPtr: return KindStringAddress;
        case TypeFloatPtr: return KindFloatAddress;
        case TypeMemoryPtr: return KindMemoryAddress;
        case TypeStructPtr: return KindStructAddress;
        default: return -1;
    }
}

// Lookups.

int32_t ScriptCompiler::findStruct(const char* name) const {
    // The result is a position instead of a pointer because symbols, members and parameters store
    // it as structIndex, and a position stays valid when the table grows.
    for (int32_t i = 0; i < structs.count; ++i) {
        if (stringEqual(structs.item<StructRecord>(i)->name.text(), name)) return i;
    }
    return -1;
}

// Locals are searched before globals, so a local hides a global of the same name. storage is
// written only on success; after nullptr it keeps the caller's value.
SymbolRecord* ScriptCompiler::findVariable(const char* name, int32_t& storage) const {
    for (int32_t i = 0; i < locals.count; ++i) {
        SymbolRecord* s = locals.item<SymbolRecord>(i);
        // The frame record that declareFunction puts among the locals has no name, and the length
        // test passes over it.
        if (s->name.length > 0 && stringEqual(s->name.text(), name)) {
            storage = StorageLocal;
            return s;
        }
    }
    for (int32_t i = 0; i < globals.count; ++i) {
        SymbolRecord* s = globals.item<SymbolRecord>(i);
        if (stringEqual(s->name.text(), name)) {
            storage = StorageGlobal;
            return s;
        }
    }
    return nullptr;
}

FunctionRecord* ScriptCompiler::findFunction(const char* name) const {
    for (int32_t i = 0; i < functions.count; ++i) {
        FunctionRecord* f = functions.item<FunctionRecord>(i);
        if (stringEqual(f->name, name)) return f;
    }
    return nullptr;
}

const MemberRecord* ScriptCompiler::findMember(int32_t structIndex, const char* name) const {
    // Members and symbols of basic type can carry a struct index of -1, which ends here as "no
    // such member".
    if (structIndex < 0 || structIndex >= structs.count) return nullptr;
    const StructRecord* s = structs.item<StructRecord>(structIndex);
    for (int32_t i = 0; i < s->members.count; ++i) {
        const MemberRecord* m = s->members.item<MemberRecord>(i);
        if (stringEqual(m->name.text(), name)) return m;
    }
    return nullptr;
}

bool ScriptCompiler::isTypeWord(const char* word) const {
    return basicTypeOfWord(word) >= 0 || findStruct(word) >= 0;
}

// Frees the two strings but not the record, which lives in a table or on the caller's stack.
void ScriptCompiler::freeSymbol(SymbolRecord& symbol) {
    symbol.name.free();
    symbol.initialiser.free();
}

void ScriptCompiler::freeStruct(StructRecord& record) {
    record.name.free();
    // The member names go first, because the records that hold them lie in the storage released
    // afterwards.
    for (int32_t i = 0; i < record.members.count; ++i) {
        record.members.item<MemberRecord>(i)->name.free();
    }
    record.members.release();
}

// Removes the locals declared at block depth fromDepth or deeper, or the whole table when
// fromDepth is negative, and closes the gaps in place. With depths 0, 1, 2 and fromDepth 1, one
// local remains.
void ScriptCompiler::clearLocals(int32_t fromDepth) {
    int32_t kept = 0;
    for (int32_t i = 0; i < locals.count; ++i) {
        SymbolRecord* s = locals.item<SymbolRecord>(i);
        if (fromDepth < 0 || s->depth >= fromDepth) {
            // The end-of-scope mark takes the symbol itself, so it has to be written before the
            // symbol's strings are freed.
            markScopeEnd(*s);
            freeSymbol(*s);
        } else {
            // A plain copy hands the strings over to the new slot. The old slot must not be freed
            // as well; it is either overwritten later or cut off by the new count.
            if (kept != i) *locals.item<SymbolRecord>(kept) = *s;
            ++kept;
        }
    }
    locals.count = kept;
}

// Storage.

bool ScriptCompiler::addVariable(SymbolRecord& symbol) {
    // Success passes the symbol's strings to the table; after false they still belong to the
    // caller, which has to free them. The duplicate check covers the current table alone, so a
    // local may reuse a global's name but not a parameter's.
    Vector& table = inFunction ? locals : globals;
    for (int32_t i = 0; i < table.count; ++i) {
        if (stringEqual(table.item<SymbolRecord>(i)->name.text(), symbol.name.text())) {
            return report("variable redefined.");
        }
    }
    // The last record decides where the next one goes, so the order of the table is also the
    // storage order.
    const SymbolRecord* previous =
        table.count > 0 ? table.item<SymbolRecord>(table.count - 1) : nullptr;
    int64_t place;
    if (inFunction) {
        // Locals are addressed downward from BP: an object of size s at offset o occupies
        // BP-o up to BP-o+s-1.
        place = static_cast<int64_t>(previous ? previous->offset : 0) + symbol.size;
        if (place > kMaxCells) return false;
        // Cells of locals removed by clearLocals are used again by later declarations, so the
        // frame needs the highest offset reached, not a sum of sizes.
        if (place > frameSize) frameSize = static_cast<int32_t>(place);
        // The number of open blocks is the depth that clearLocals compares, which ties the
        // variable to the block it was declared in.
        symbol.depth = blocks.count;
    } else {
        // Globals grow upward and the offset is the lowest cell: after an object of size 3 at
        // offset 4 the next one starts at 7. The 64-bit sum is checked against kMaxCells before it
        // is narrowed.
        place = previous ? static_cast<int64_t>(previous->offset) + previous->size : 0;
        if (place + symbol.size > kMaxCells) return false;
        symbol.depth = 0;
    }
    symbol.offset = static_cast<int32_t>(place);
    // compileGlobalInitialisers uses this position later to mark the boot code of the declaration.
    if (!inFunction) symbol.declaredAt = statementStart;
    if (!table.push(&symbol)) return noMemory();
    // The table owns the symbol now; a mark that finds no memory fails the compilation later.
    markSymbol(functionCode, inFunction ? 'A' : 'G', symbol);
    return true;
}

// Entered after "[" and reads through "]". count is written once the number has passed the range
// check.
bool ScriptCompiler::readArrayCount(int32_t& count) {
    int32_t type = skipSpacers();
    const char* word = type == TokenWord ? lexer.token.text() : "";
    if (type != TokenWord || !isWholeNumber(word)) report("Invalid var token");
    // The count is read from the leading digits; one beyond the cells an object may have is
    // as invalid as 0, instead of wrapping into a small or negative size.
    int64_t value = 0;
    const char* p = word[0] == '+' ? word + 1 : word;
    // Stopping once the value exceeds kMaxCells keeps a long run of digits from overflowing the
    // sum, and the value is still large enough to be refused below.
    for (; isDigit(*p) && value <= kMaxCells; ++p) value = value * 10 + (*p - '0');
    if (word[0] == '-' || value <= 0 || value > kMaxCells) return report("Invalid array");
    count = static_cast<int32_t>(value);
    if (!delimiterIs(skipSpacers(), ']')) return report("Invalid var token");
    return true;
}

// Gathers the text up to a "," or ";" outside parentheses. In "F(1,2),B" the first comma is at
// depth 1 and is kept, the second ends the text. The ending delimiter is not appended but stays as
// the current token, which the caller examines next.
bool ScriptCompiler::readInitialiser(DynString& text) {
    if (!text.set("")) return noMemory();
    int32_t depth = 0;
    for (;;) {
        int32_t type = lexer.next();
        if (type == TokenWhitespace) continue;
        if (type == TokenEnd || type == TokenError) {
            return outOfMemory ? noMemory() : report("Error Expression.");
        }
        if (delimiterIs(type, '(')) ++depth;
        if (delimiterIs(type, ')') && depth-- == 0) return report("Error Expression.");
        if (depth == 0 && (delimiterIs(type, ',') || delimiterIs(type, ';'))) break;
        if (!text.append(lexer.token.text())) return noMemory();
    }
    // An initialiser with nothing between "=" and the delimiter is an error.
    return text.length > 0 || report("Error Expression.");
}

// Variables.

bool ScriptCompiler::declareBasicVariables() {
    // Reads the type word again, so the lexer must stand in front of it. Then each round of the
    // loop handles one name of the list, from its optional "*" to the delimiter after it.
    skipSpacers();
    const int32_t base = basicTypeOfWord(lexer.token.text());
    if (base < 0 || base == TypeVoid) return false;
    for (;;) {
        SymbolRecord symbol;
        symbol.name.pool = pool;
        symbol.initialiser.pool = pool;
        symbol.type = base;
        symbol.size = 1;
        bool ok = false;
        int32_t type = skipSpacers();
        bool pointer = delimiterIs(type, '*');
        if (pointer) {
            symbol.type = pointerTypeOf(base);
            type = skipSpacers();
        }
        // The single-pass loop gives the failures one common way out, so the partly filled symbol
        // is freed in one place.
        do {
            if (type != TokenWord || !isIdentifier(lexer.token.text())) {
                report("Invalid var token");
                break;
            }
            if (!symbol.name.set(lexer.token.text())) {
                noMemory();
                break;
            }
            type = skipSpacers();
            if (type != TokenDelimiter) {
                report("Invalid var token");
                break;
            }
            if (delimiterIs(type, '[')) {
                if (pointer) break;
                symbol.type = arrayTypeOf(base);
                if (!readArrayCount(symbol.size)) break;
                type = skipSpacers();
            } else if (delimiterIs(type, '=')) {
                if (!readInitialiser(symbol.initialiser)) break;
                symbol.hasInitialiser = 1;
            }
            ok = true;
        } while (false);
        if (!ok) {
            freeSymbol(symbol);
            return false;
        }
        // After an initialiser, type still dates from the "=", but it is a delimiter too, and the
        // current token is now the one that ended the text.
        bool ending = delimiterIs(type, ';');
        bool more = delimiterIs(type, ',');
        // The name is needed after the table owns the record.
        const int32_t declared = symbol.type;
        const bool initialised = symbol.hasInitialiser != 0;
        DynString statement;
        statement.pool = pool;
        // The statement gets its own copy of the name and initialiser before addVariable hands the
        // symbol over to the table.
        ok = statement.set(symbol.name.text()) || noMemory();
        if (ok && initialised) {
            ok = (statement.append("=") && statement.append(symbol.initialiser.text())) ||
                 noMemory();
        }
        if (!ok || !addVariable(symbol)) {
            statement.free();
            freeSymbol(symbol);
            return false;
        }
        // A local is initialised by compiling "name=value" as an ordinary assignment, which works
        // because the name is already in the table. A global gets no code here; its initialiser
        // waits for compileGlobalInitialisers.
        if (inFunction) {
            const char* tail = nullptr;
            // A plain STRING or MEMORY local without an initialiser still gets an assignment: for
            // S the compiled text is S="". Other types get none here.
            if (!initialised && declared == TypeString) tail = "=\"\"";
            if (!initialised && declared == TypeMemory) tail = "=@@";
            if (initialised || tail) {
                ok = (!tail || statement.append(tail)) || noMemory();
                DynString code;
                code.pool = pool;
                ValueDescriptor value;
                ok = ok && compileExpression(statement.text(), code, value) &&
                     emit(functionCode, code.text());
                code.free();
            }
        }
        statement.free();
        // The symbol is not freed on this path, since the table has owned it since addVariable.
        if (!ok) return false;
        if (ending) return true;
        if (!more) return report("Invalid var token");
    }
}

bool ScriptCompiler::declareStructVariables() {
    // Like declareBasicVariables, this starts in front of the type word. There are no initialisers
    // for structs: a "=" after the name matches neither "," nor ";" and is reported at the end of
    // the round.
    int32_t type = skipSpacers();
    if (type != TokenWord || !isIdentifier(lexer.token.text())) {
        return report("Invalid struct name");
    }
    const int32_t index = findStruct(lexer.token.text());
    if (index < 0) return report("Invalid struct type");
    const int32_t structSize = structs.item<StructRecord>(index)->size;
    bool pointer = false;
    bool array = false;
    for (;;) {
        SymbolRecord symbol;
        symbol.name.pool = pool;
        symbol.initialiser.pool = pool;
        symbol.structIndex = index;
        type = skipSpacers();
        if (delimiterIs(type, '*')) {
            pointer = true;
            type = skipSpacers();
        }
        if (type != TokenWord || !isIdentifier(lexer.token.text())) {
            return report("Invalid struct name");
        }
        if (!symbol.name.set(lexer.token.text())) return noMemory();
        type = skipSpacers();
        bool ok = true;
        int64_t count = 1;
        if (type != TokenDelimiter) {
            ok = report("Invalid var token");
        } else if (delimiterIs(type, '[')) {
            int32_t n = 0;
            ok = pointer ? report("Array of struct pointers is not support.")
                         : readArrayCount(n);
            array = true;
            count = n;
            if (ok) type = skipSpacers();
        }
        // A pointer takes one cell whatever it points to; an array of 3 structs of 4 cells takes
        // 12. The 64-bit product is compared with kMaxCells before it is narrowed.
        int64_t size = pointer ? 1 : count * structSize;
        if (ok && size > kMaxCells) ok = report("Invalid array");
        if (!ok) {
            freeSymbol(symbol);
            return false;
        }
        symbol.type = pointer ? TypeStructPtr : (array ? TypeStructArray : TypeStruct);
        symbol.size = static_cast<int32_t>(size);
        if (!addVariable(symbol)) {
            freeSymbol(symbol);
            return false;
        }
        if (delimiterIs(type, ';')) return true;
        if (!delimiterIs(type, ',')) return report("\";\" is expected but not found.");
    }
}

bool ScriptCompiler::compileGlobalInitialisers() {
    DynString text, code;
    text.pool = pool;
    code.pool = pool;
    bool ok = true;
    // The table is walked in declaration order, so the boot code assigns earlier globals before
    // later ones, and "INT B=A+1;" sees the value given to an A declared above it.
    for (int32_t i = 0; ok && i < globals.count; ++i) {
        const SymbolRecord* g = globals.item<SymbolRecord>(i);
        if (!g->hasInitialiser) continue;
        ValueDescriptor value;
        ok = markLine(bootCode, 'L', g->declaredAt);
        // Rebuilds the assignment from the stored parts: a global A with the initialiser 1 is
        // compiled as "A=1" and a line end.
        ok = ok && ((text.set(g->name.text()) && text.append("=") &&
                     text.append(g->initialiser.text()) && text.append("\n")) ||
                    noMemory());
        ok = ok && compileExpression(text.text(), code, value) &&
             emit(bootCode, code.text());
    }
    text.free();
    code.free();
    return ok;
}
