// The preprocessor of the compiler: "#INCLUDE" joins registered sources into the work text,
// "#DEFINE" records macros and replaces their names by their raw values everywhere outside
// quotes, also above the line that defines them.

#include "runtime/byte_utils.h"
#include "script/compiler/script_compiler.h"

namespace {

struct Macro {
    DynString name;
    DynString value;
};

int32_t nextSolid(Lexer& lexer) {
    int32_t type;
    do {
        type = lexer.next();
    } while (type == TokenWhitespace);
    return type;
}

bool isWord(const Lexer& lexer, int32_t type, const char* text) {
    return type == TokenWord && stringEqual(lexer.token.text(), text);
}

// Where the text of word (upper case) next stands in text at or after from, in any case; -1
// when nowhere. A directive word cannot come where its letters do not stand, so a pass stops
// reading tokens once none is left (a loaded text has no unclosed quote left to report).
int32_t findDirective(const char* text, int32_t from, const char* word) {
    const int32_t n = stringLength(word);
    for (const char* p = text + from; *p; ++p) {
        if (*p != word[0]) continue;
        int32_t i = 1;
        while (i < n && p[i] != 0 && (p[i] == word[i] || p[i] == word[i] + 32)) ++i;
        if (i == n) return static_cast<int32_t>(p - text);
    }
    return -1;
}

// Keeps the position of the next directive word ahead of the reader: -2 when not searched.
bool directiveAhead(const Lexer& lx, const char* word, int32_t& hit) {
    if (hit == -2 || (hit >= 0 && lx.position > hit)) hit = findDirective(lx.text, lx.position, word);
    return hit >= 0;
}

// A preprocessing lexer over text, quoted by the error report while it reads.
struct PassLexer {
    ScriptCompiler& compiler;
    Lexer lexer;

    explicit PassLexer(ScriptCompiler& c) : compiler(c) {}
    ~PassLexer() {
        if (compiler.contextLexer == &lexer) compiler.contextLexer = nullptr;
        lexer.release();
    }
    bool load(const char* text) {
        if (!lexer.text && !lexer.pool) {
            if (!lexer.init(compiler.pool)) return compiler.noMemory();
            configureProgramLexer(lexer, false);
        }
        if (lexer.load(text, true)) {
            compiler.contextLexer = &lexer;
            compiler.composeOrigins(lexer);
            return true;
        }
        compiler.contextLexer = nullptr;
        return compiler.outOfMemory ? compiler.noMemory() : compiler.report("lexer error.");
    }
    // Error tokens report the lexer error (or the exhausted pool).
    bool failToken() {
        return compiler.outOfMemory ? compiler.noMemory() : compiler.report("lexer error.");
    }
};

}  // namespace

bool ScriptCompiler::expandIncludes(SourceSet& sources, DynString& work) {
    PassLexer pass(*this);
    if (!pass.load(work.text())) return false;
    Lexer& lx = pass.lexer;
    DynString name, joined;
    name.pool = pool;
    joined.pool = pool;
    bool ok = true;
    int32_t hit = -2;
    for (;;) {
        if (!directiveAhead(lx, "#INCLUDE", hit)) break;
        int32_t remembered = lx.position;
        int32_t type = nextSolid(lx);
        if (type == TokenError) {
            ok = pass.failToken();
            break;
        }
        if (type == TokenEnd) break;
        if (!isWord(lx, type, "#INCLUDE")) continue;
        type = nextSolid(lx);
        if (type != TokenContainer) {
            ok = report("syntactic error:include-name expected but not found.");
            break;
        }
        if (lx.containerIndex != 0) {
            ok = report("syntactic error: include \"name\" expected but not found.");
            break;
        }
        if (!lx.tokenText(name)) {
            ok = noMemory();
            break;
        }
        SourceEntry* entry = sources.find(name.text());
        if (!entry) {
            ok = report("include error: source not found.");
            break;
        }
        int32_t entryIndex = 0;
        while (entryIndex < sources.count() && sources.entry(entryIndex) != entry) ++entryIndex;
        if (entry->included) {
            ok = report("syntactic error: reduplicate included-name.");
            break;
        }
        entry->included = 1;
        type = nextSolid(lx);
        if (type != TokenNewline) {
            ok = report(type == TokenEnd ? "syntactic error:include on last line without newline"
                                         : "syntactic error:new line expected but not found.");
            break;
        }
        // The spaces before "#INCLUDE" go with it; the line end stays.
        int32_t lineEnd = lx.position - 1;
        bool built = joined.set("") && joined.appendBytes(lx.text, remembered) &&
                     joined.append(entry->text.text()) && joined.append(lx.text + lineEnd);
        if (!built || !work.set(joined.text())) {
            ok = report("memory error.");
            outOfMemory = true;
            break;
        }
        spliceOrigins(lx.text, remembered, lineEnd, entryIndex);
        if (!pass.load(work.text())) {
            ok = false;
            break;
        }
        // The included text is scanned too, so nested includes work.
        lx.position = remembered <= lx.length ? remembered : lx.length;
        hit = -2;
    }
    // The text the line origins now describe is the normalized one; the define pass would
    // normalize it the same way.
    if (ok && lx.text) ok = work.set(lx.text) || noMemory();
    name.free();
    joined.free();
    return ok;
}

bool ScriptCompiler::expandDefines(DynString& work) {
    PassLexer pass(*this);
    if (!pass.load(work.text())) return false;
    Lexer& lx = pass.lexer;
    Vector macros;
    Vector cuts;  // int32_t pairs: the ranges of lx.text that pass one leaves out
    DynString out;
    out.pool = pool;
    bool ok = (macros.init(pool, sizeof(Macro), 32) &&
               cuts.init(pool, static_cast<int32_t>(sizeof(int32_t)), 8) && out.set("")) ||
              noMemory();

    // Pass one: record each macro and cut its line out of the text.
    int32_t copyFrom = 0;
    int32_t hit = -2;
    while (ok) {
        if (!directiveAhead(lx, "#DEFINE", hit)) break;
        int32_t start = lx.position;
        int32_t type = lx.next();
        if (type == TokenError) {
            ok = pass.failToken();
            break;
        }
        if (type == TokenEnd) break;
        if (!isWord(lx, type, "#DEFINE")) continue;
        if (nextSolid(lx) != TokenWord) {
            ok = report("syntactic error:include-name expected but not found.");
            break;
        }
        Macro macro;
        macro.name.pool = pool;
        macro.value.pool = pool;
        if (!macro.name.set(lx.token.text())) {
            ok = noMemory();
            break;
        }
        if (lx.next() != TokenWhitespace) {
            macro.name.free();
            ok = report("syntactic error:spacer expected but not found.");
            break;
        }
        int32_t from = lx.position;
        if (lx.text[from] == ' ') ++from;
        int32_t to = from;
        while (lx.text[to] != 0 && lx.text[to] != '\r' && lx.text[to] != '\n') ++to;
        if (!macro.value.set("") || !macro.value.appendBytes(lx.text + from, to - from) ||
            !macros.push(&macro)) {
            macro.name.free();
            macro.value.free();
            ok = noMemory();
            break;
        }
        // Everything before "#DEFINE" that is not yet copied, then skip through the line end.
        if (!out.appendBytes(lx.text + copyFrom, start - copyFrom)) {
            ok = noMemory();
            break;
        }
        copyFrom = lx.text[to] != 0 ? to + 1 : to;
        lx.position = copyFrom;
        if (!cuts.push(&start) || !cuts.push(&copyFrom)) {
            ok = noMemory();
            break;
        }
    }
    ok = ok && (out.append(lx.text + copyFrom) || noMemory());
    // Later cuts first, so that each one finds the lines before it as they were.
    for (int32_t k = cuts.count - 2; ok && k >= 0; k -= 2) {
        spliceOrigins(lx.text, *cuts.item<int32_t>(k), *cuts.item<int32_t>(k + 1), -1);
    }
    cuts.release();

    // Pass two: replace each word that names a macro, never inside quotes.
    if (ok) ok = pass.load(out.text());
    if (ok) ok = work.set("") || noMemory();
    copyFrom = 0;
    // Without macros no word is replaced: the text is taken as it stands.
    while (ok && macros.count > 0) {
        int32_t start = lx.position;
        int32_t type = lx.next();
        if (type == TokenError) {
            ok = pass.failToken();
            break;
        }
        if (type == TokenEnd) break;
        if (type != TokenWord) continue;
        const Macro* found = nullptr;
        for (int32_t i = 0; i < macros.count && !found; ++i) {
            const Macro* m = macros.item<Macro>(i);
            if (m->name.text()[0] == lx.token.text()[0] && stringEqual(m->name.text(), lx.token.text())) {
                found = m;
            }
        }
        if (!found) continue;
        ok = (work.appendBytes(lx.text + copyFrom, start - copyFrom) &&
              work.append(found->value.text())) ||
             noMemory();
        copyFrom = lx.position;
    }
    ok = ok && (work.append(lx.text + copyFrom) || noMemory());

    for (int32_t i = 0; i < macros.count; ++i) {
        macros.item<Macro>(i)->name.free();
        macros.item<Macro>(i)->value.free();
    }
    macros.release();
    out.free();
    return ok;
}
