// Where a compilation failed, in the user's terms. The compiler reads one text joined from
// several sources, with "#DEFINE" lines cut out and normalized by every lexer that loads it;
// origins keeps, for each line of the text being read, the source and line it came from, so
// that a failure position can be named as "main", line 7, whatever happened to the text.

#include "runtime/byte_utils.h"
#include "script/compiler/compiler_statements.h"
#include "script/compiler/script_compiler.h"

namespace {

void copyBounded(char* destination, int32_t size, const char* from, int32_t length) {
    int32_t n = 0;
    for (; n < length && n < size - 1 && from[n] != 0; ++n) destination[n] = from[n];
    destination[n] = 0;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '#';
}

int32_t linesBefore(const char* text, int32_t position) {
    int32_t lines = 0;
    for (int32_t i = 0; i < position && text[i] != 0; ++i) {
        if (text[i] == '\n') ++lines;
    }
    return lines;
}

LineOrigin originAt(const Vector& origins, int32_t line) {
    if (origins.count == 0 || line < 0) return LineOrigin{};
    if (line >= origins.count) line = origins.count - 1;
    return *origins.item<LineOrigin>(line);
}

// Position of the first whole-word occurrence of word (compared in upper case) in
// text[from, to); -1 when there is none. Quoted text is passed over.
int32_t findWord(const char* text, int32_t from, int32_t to, const char* word) {
    const int32_t n = stringLength(word);
    if (n == 0) return -1;
    const bool wordLike = isWordByte(word[0]);
    char quote = 0;
    for (int32_t i = from; i + n <= to; ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '@') {
            bool literal = word[0] == c;
            if (!literal) {
                quote = c;
                continue;
            }
        }
        int32_t k = 0;
        while (k < n && upper(text[i + k]) == upper(word[k])) ++k;
        if (k < n) continue;
        if (wordLike &&
            ((i > 0 && isWordByte(text[i - 1])) || (i + n < to && isWordByte(text[i + n])))) {
            continue;
        }
        return i;
    }
    return -1;
}

// Position of the first occurrence of word in text[from, to) when the blanks of the text are
// passed over: the compiler joins the tokens of a statement without them ("INT I" is read as
// "INTI"). -1 when there is none.
int32_t findJoined(const char* text, int32_t from, int32_t to, const char* word) {
    if (word[0] == 0) return -1;
    for (int32_t i = from; i < to; ++i) {
        if (text[i] == ' ' || upper(text[i]) != upper(word[0])) continue;
        int32_t j = i;
        int32_t k = 0;
        while (word[k] != 0 && j < to) {
            if (text[j] == ' ') {
                ++j;
            } else if (upper(text[j]) == upper(word[k])) {
                ++j;
                ++k;
            } else {
                break;
            }
        }
        if (word[k] == 0) return i;
    }
    return -1;
}

}  // namespace

bool ScriptCompiler::startOrigins(int32_t sourceIndex) {
    if (!origins.pool && !origins.init(pool, static_cast<int32_t>(sizeof(LineOrigin)), 16)) {
        return false;
    }
    origins.clear();
    if (!sourceSet || sourceIndex < 0 || sourceIndex >= sourceSet->count()) return true;
    const Vector& lines = sourceSet->entry(sourceIndex)->lines;
    for (int32_t k = 0; k < lines.count; ++k) {
        LineOrigin origin{sourceIndex, *lines.item<int32_t>(k)};
        if (!origins.push(&origin)) return false;
    }
    return true;
}

bool ScriptCompiler::composeOrigins(const Lexer& loaded) {
    if (!origins.pool) return true;
    Vector composed;
    if (!composed.init(pool, static_cast<int32_t>(sizeof(LineOrigin)), loaded.lineMap.count + 1)) {
        return false;
    }
    for (int32_t k = 0; k < loaded.lineMap.count; ++k) {
        LineOrigin origin = originAt(origins, *loaded.lineMap.item<int32_t>(k));
        if (!composed.push(&origin)) {
            composed.release();
            return false;
        }
    }
    origins.release();
    origins = composed;
    return true;
}

bool ScriptCompiler::spliceOrigins(const char* text, int32_t from, int32_t to,
                                   int32_t insertedSource) {
    if (!origins.pool) return true;
    const SourceEntry* inserted = nullptr;
    if (sourceSet && insertedSource >= 0 && insertedSource < sourceSet->count()) {
        inserted = sourceSet->entry(insertedSource);
    }
    const char* insertedText = inserted ? inserted->text.text() : "";
    const int32_t insertedLength = stringLength(insertedText);
    const int32_t insertedBreaks = linesBefore(insertedText, insertedLength);
    const bool insertedEndsLine = insertedLength > 0 && insertedText[insertedLength - 1] == '\n';
    auto insertedOrigin = [&](int32_t k) {
        const Vector& lines = inserted->lines;
        if (lines.count == 0) return LineOrigin{};
        return LineOrigin{insertedSource,
                          *lines.item<int32_t>(k < lines.count ? k : lines.count - 1)};
    };

    const int32_t fromLine = linesBefore(text, from);
    const int32_t toLine = linesBefore(text, to);
    const bool partialBefore = from > 0 && text[from - 1] != '\n';
    Vector spliced;
    if (!spliced.init(pool, static_cast<int32_t>(sizeof(LineOrigin)),
                      origins.count + insertedBreaks + 2)) {
        return false;
    }
    bool ok = true;
    auto add = [&](LineOrigin origin) { ok = ok && spliced.push(&origin); };
    for (int32_t k = 0; k < fromLine && k < origins.count; ++k) add(originAt(origins, k));
    // The line where the cut begins: what stood before the cut, else what was inserted, else
    // what follows the cut.
    if (partialBefore) {
        add(originAt(origins, fromLine));
    } else if (insertedLength > 0) {
        add(insertedOrigin(0));
    } else {
        add(originAt(origins, toLine));
    }
    for (int32_t k = 1; k <= insertedBreaks; ++k) {
        const bool empty = k == insertedBreaks && insertedEndsLine;
        add(empty ? originAt(origins, toLine) : insertedOrigin(k));
    }
    for (int32_t k = toLine + 1; k < origins.count; ++k) add(originAt(origins, k));
    if (!ok) {
        spliced.release();
        return false;
    }
    origins.release();
    origins = spliced;
    return true;
}

void ScriptCompiler::hint(const char* token) {
    copyBounded(hintToken, CompileLocation::kTokenSize, token ? token : "",
                CompileLocation::kTokenSize);
}

int32_t ScriptCompiler::runOnBreak(int32_t from, int32_t to, bool adjacent) const {
    const char* text = lexer.text;
    if (!text || from < 0) return -1;
    if (to > lexer.length) to = lexer.length;
    char quote = 0;
    for (int32_t i = from; i < to; ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '@') {
            quote = c;
            continue;
        }
        // The statement ends at its ";"; what follows (an "else" the closing looked for) is
        // another statement's.
        if (c == ';') return -1;
        if (c != '\n') continue;
        int32_t at = i + 1;
        while (at < to && text[at] == ' ') ++at;
        if (at >= to) return -1;
        char word[48];
        int32_t n = 0;
        while (at + n < to && n < 47 && isWordByte(text[at + n])) {
            word[n] = upper(text[at + n]);
            ++n;
        }
        word[n] = 0;
        int32_t after = at + n;
        while (after < to && text[after] == ' ') ++after;
        const bool conversion = after < to && text[after] == '(';
        if (text[at] == '}' || word[0] == '#' ||
            (n > 0 && (isStatementWord(word) || stringEqual(word, "ELSE") ||
                       stringEqual(word, "HOST") || stringEqual(word, "EXPORT") ||
                       stringEqual(word, "STRUCT") || (isTypeWord(word) && !conversion)))) {
            return i;
        }
        // Two operands side by side across the line end ("x = MyX()" then "steps = 1") never
        // make an expression: the ";" between them is missing. A statement word alone before
        // the line end ("return" on a line of its own) is no operand.
        if (adjacent && n > 0 && i > from) {
            const char before = text[i - 1];
            bool firstWordOnly = true;
            for (int32_t k = from; k < i && firstWordOnly; ++k) {
                firstWordOnly = isWordByte(text[k]);
            }
            if (!firstWordOnly && (isWordByte(before) || before == ')' || before == ']' ||
                                   before == '"' || before == '\'')) {
                return i;
            }
        }
    }
    return -1;
}

void ScriptCompiler::locate() {
    located = true;
    location = CompileLocation{};
    const Lexer* source = contextLexer;
    if (!source || !source->text) return;
    const char* text = source->text;
    int32_t position = source->position;
    if (position < 0) position = 0;
    if (position > source->length) position = source->length;
    const bool mainText = source == &lexer;
    const int32_t start =
        mainText && statementStart >= 0 && statementStart <= position ? statementStart : position;

    int32_t point = -1;
    // A statement that ran on into a line of its own names the line where its ";" is missing;
    // an earlier one that went through unnoticed comes first.
    if (mainText && runOnPoint >= 0 && runOnPoint < position) point = runOnPoint;
    if (point < 0 && mainText) point = runOnBreak(start, position, true);
    if (point >= 0) location.atLineEnd = true;
    // The token the failure names, or else the last token the compiler read.
    if (point < 0) {
        const char* token = hintToken;
        int32_t found = token[0] != 0 ? findWord(text, start, position, token) : -1;
        if (found < 0 && token[0] != 0) found = findJoined(text, start, position, token);
        if (found < 0 && mainText &&
            (source->tokenType == TokenWord || source->tokenType == TokenDelimiter ||
             source->tokenType == TokenContainer)) {
            token = source->token.text();
            const int32_t at = position - source->token.length;
            if (at >= 0 && findWord(text, at, position, token) == at) found = at;
        }
        if (found >= 0) {
            point = found;
            copyBounded(location.token, CompileLocation::kTokenSize, token,
                        CompileLocation::kTokenSize);
        }
    }
    if (point < 0) {
        // Without a token the place is where reading stopped; a stop right after a line end
        // (the end of the text, for one) belongs to the line that ended.
        point = position;
        if (point > 0 && text[point - 1] == '\n') point -= 1;
    }

    const LineOrigin origin = originAt(origins, linesBefore(text, point));
    if (sourceSet && origin.source >= 0 && origin.source < sourceSet->count()) {
        const char* name = sourceSet->entry(origin.source)->name.text();
        copyBounded(location.source, CompileLocation::kNameSize, name, stringLength(name));
        location.line = origin.line + 1;
    }
    int32_t lineStart = point;
    while (lineStart > 0 && text[lineStart - 1] != '\n') --lineStart;
    copyBounded(location.lineText, CompileLocation::kLineSize, text + lineStart, point - lineStart);
}
