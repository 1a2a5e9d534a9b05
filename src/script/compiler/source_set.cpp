// Registration of QuarnScript sources by their name line.

#include "script/compiler/source_set.h"

#include "runtime/byte_utils.h"
#include "text/lexer.h"

namespace {

// Loads the source; a file whose last line is a line comment without a line end is loaded as
// if the line end were there, so that such a file is not refused for its comment.
bool loadSource(Lexer& lexer, MemoryPool* pool, const char* source) {
    if (lexer.load(source, true)) return true;
    DynString closed;
    closed.pool = pool;
    bool loaded = closed.set(source) && closed.appendChar('\n') && lexer.load(closed.text(), true);
    closed.free();
    return loaded;
}

// Reads the name line; on success the lexer stands right after its line feed.
bool readNameLine(Lexer& lexer, DynString& name) {
    if (lexer.next() != TokenWord || !stringEqual(lexer.token.text(), "#NAME")) return false;
    if (lexer.next() != TokenWhitespace) return false;
    if (lexer.next() != TokenContainer || !lexer.tokenText(name)) return false;
    return lexer.next() == TokenNewline;
}

// The source lines of the text after the name line: normalized line k + 1 of the registration
// is line k of the stored text.
bool keepLines(const Lexer& lexer, Vector& lines, MemoryPool* pool) {
    if (!lines.init(pool, static_cast<int32_t>(sizeof(int32_t)), 8)) return false;
    for (int32_t k = 1; k < lexer.lineMap.count; ++k) {
        if (!lines.push(lexer.lineMap.item<int32_t>(k))) return false;
    }
    return true;
}

// "EF BB BF": the UTF-8 byte-order mark.
const char* skipByteOrderMark(const char* source) {
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    return p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? source + 3 : source;
}

}  // namespace

bool setUpRegistrationLexer(Lexer& lexer, MemoryPool* pool) {
    if (!lexer.init(pool)) return false;
    lexer.addComment("//", "\n");
    lexer.addComment("/*", "*/");
    lexer.addDelimiter(',');
    lexer.addWhitespace(' ');
    lexer.addWhitespace('\t');
    lexer.addContainer("\"", "\"", 0);
    lexer.caseMode = CaseUpper;
    return true;
}

bool SourceSet::init(MemoryPool* owner) {
    pool = owner;
    return entries.init(owner, static_cast<int32_t>(sizeof(SourceEntry)), 1);
}

bool SourceSet::addSource(const char* source) {
    if (!pool || !source) return false;
    source = skipByteOrderMark(source);
    Lexer lexer;
    SourceEntry added;
    added.name.pool = pool;
    added.text.pool = pool;
    bool ok = setUpRegistrationLexer(lexer, pool) && loadSource(lexer, pool, source) &&
              readNameLine(lexer, added.name) && !find(added.name.text()) &&
              added.text.set(lexer.text + lexer.position) && keepLines(lexer, added.lines, pool) &&
              entries.push(&added);
    lexer.release();
    if (!ok) {
        added.name.free();
        added.text.free();
        added.lines.release();
    }
    return ok;
}

SourceEntry* SourceSet::find(const char* name) const {
    for (int32_t i = 0; i < entries.count; ++i) {
        SourceEntry* e = entry(i);
        if (stringEqual(e->name.text(), name)) return e;
    }
    return nullptr;
}

void SourceSet::release() {
    for (int32_t i = 0; i < entries.count; ++i) {
        entry(i)->name.free();
        entry(i)->text.free();
        entry(i)->lines.release();
    }
    entries.release();
}
