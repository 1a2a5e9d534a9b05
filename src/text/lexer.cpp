// The configurable lexer: configuration tables, load-time normalization with the line map, and
// tokenizing of the normalized text.

#include "text/lexer.h"

#include <cstring>

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"

namespace {

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a marker in its 8-byte field.
int32_t markerLength(const char* marker) {
    int32_t n = 0;
    while (n < 8 && marker[n] != 0) ++n;
    return n;
}

// True when the zero-terminated text at p starts with the marker.
bool startsWith(const char* p, const char* marker) {
    for (int32_t i = 0; marker[i] != 0; ++i) {
        if (p[i] != marker[i]) return false;
    }
    return true;
}

// Copies a marker of 1 to 7 bytes into its field; false when it does not fit.
bool storeMarker(char* field, const char* marker) {
    int32_t n = stringLength(marker);
    if (n < 1 || n > Lexer::kMarkerSize) return false;
    fillBytes(field, 0, 8);
    memoryMove(field, marker, n);
    return true;
}

// Where the text of a container that began with the marker of `opened` at p stops: the address
// after its end marker, or null when the text ends first. `closer` receives the container whose
// end marker matched. Every container with the same begin marker takes part, in table order
// (found once per container, not at every byte).
const char* containerStop(const Lexer& lexer, int32_t opened, const char* p, int32_t& closer) {
    const char* begin = lexer.containers[opened].begin;
    int32_t peers[Lexer::kTableSize];
    int32_t peerCount = 0;
    bool anyEscape = false;
    for (int32_t k = 0; k < lexer.containerCount; ++k) {
        if (!stringEqual(lexer.containers[k].begin, begin)) continue;
        peers[peerCount++] = k;
        anyEscape = anyEscape || lexer.containers[k].escape != 0;
    }
    const char* q = p + markerLength(begin);
    while (*q != 0) {
        bool escaped = false;
        for (int32_t i = 0; anyEscape && i < peerCount && !escaped; ++i) {
            const LexerContainer& c = lexer.containers[peers[i]];
            if (c.escape == 0 || *q != c.escape) continue;
            // An escaped begin marker stays text; so does an escaped escape byte, so that a
            // text may end in one.
            escaped = startsWith(q + 1, begin) || q[1] == c.escape;
        }
        if (escaped) {
            q += 2;
            continue;
        }
        for (int32_t i = 0; i < peerCount; ++i) {
            const LexerContainer& c = lexer.containers[peers[i]];
            if (*q == c.end[0] && startsWith(q, c.end)) {
                closer = peers[i];
                return q + markerLength(c.end);
            }
        }
        ++q;
    }
    return nullptr;
}

// The comment whose begin marker starts at p, first in table order; -1 for none.
int32_t commentAt(const Lexer& lexer, const char* p) {
    if ((lexer.byteClass[static_cast<uint8_t>(*p)] & Lexer::ClassCommentStart) == 0) return -1;
    for (int32_t i = 0; i < lexer.commentCount; ++i) {
        if (startsWith(p, lexer.comments[i].begin)) return i;
    }
    return -1;
}

// Where reading goes on after the comment that opened at p: at a line break that ends it (a
// line comment keeps its line break), otherwise after its end marker; null when unclosed.
const char* commentStop(const Lexer& lexer, int32_t opened, const char* p) {
    const char* begin = lexer.comments[opened].begin;
    int32_t peers[Lexer::kTableSize];
    int32_t peerCount = 0;
    for (int32_t k = 0; k < lexer.commentCount; ++k) {
        if (stringEqual(lexer.comments[k].begin, begin)) peers[peerCount++] = k;
    }
    for (const char* q = p + markerLength(begin); *q != 0; ++q) {
        for (int32_t i = 0; i < peerCount; ++i) {
            const LexerComment& c = lexer.comments[peers[i]];
            if (*q != c.end[0] || !startsWith(q, c.end)) continue;
            return isLineBreak(c.end[0]) ? q : q + markerLength(c.end);
        }
    }
    return nullptr;
}

// Writes the normalized text of one load and keeps the line map in step. The state lives in
// locals while the text is written (the output bytes could otherwise alias every field).
struct Normalizer {
    Lexer& lexer;
    const char* source;
    char* out;
    bool recordLines;
    int32_t written = 0;

    bool run() {
        const uint8_t* const classes = lexer.byteClass;
        char* const o = out;
        const char* const src = source;
        const bool lines = recordLines;
        int32_t w = 0;
        int32_t state = lexer.normalizerState;
        int32_t countedTo = 0;  // source bytes scanned for line feeds so far
        int32_t sourceLine = 0;
        bool failed = false;

        // Writes one byte that came from source position at; a byte that opens an output
        // line gets its source line in the map, unless it takes the place of a byte that
        // already had one.
        auto emit = [&](char byte, int32_t at, bool replacing) {
            if (lines && !replacing && (w == 0 || o[w - 1] == '\n')) {
                while (countedTo < at) {
                    if (src[countedTo] == '\n') ++sourceLine;
                    ++countedTo;
                }
                if (!lexer.lineMap.push(&sourceLine)) failed = true;
            }
            o[w++] = byte;
        };
        // A line break or a delimiter right after a written whitespace byte takes its place.
        auto emitCollapsed = [&](char byte, int32_t at) {
            const bool replacing =
                w > 0 && (classes[static_cast<uint8_t>(o[w - 1])] & Lexer::ClassSpace) &&
                (byte == '\n' || (classes[static_cast<uint8_t>(byte)] & Lexer::ClassDelimiter));
            if (replacing) --w;
            emit(byte, at, replacing);
        };
        auto whitespaceRule = [&](char byte, uint8_t cls, int32_t at) {
            const bool space = (cls & Lexer::ClassSpace) != 0;
            const bool lineBreak = isLineBreak(byte);
            switch (state) {
                case Lexer::LineStart:
                    if (space || lineBreak) return;
                    state = Lexer::Normal;
                    emitCollapsed(byte, at);
                    return;
                case Lexer::Normal:
                    if (space) {
                        state = Lexer::WhitespaceRun;
                    } else if (lineBreak) {
                        state = Lexer::LineStart;
                    }
                    emitCollapsed(lineBreak ? '\n' : byte, at);
                    return;
                default:
                    if (space) return;
                    state = lineBreak ? Lexer::LineStart : Lexer::Normal;
                    emitCollapsed(lineBreak ? '\n' : byte, at);
                    return;
            }
        };

        bool ok = true;
        int32_t i = 0;
        while (src[i] != 0 && !failed) {
            const char* p = src + i;
            const uint8_t cls = classes[static_cast<uint8_t>(*p)];
            if (cls == 0) {
                // A run of bytes that are nothing but text: each is written as it stands and
                // the state is normal after it (a byte that opens an output line still gets
                // its entry in the line map).
                if (w == 0 || o[w - 1] == '\n') {
                    emit(src[i], i, false);
                    ++i;
                }
                int32_t end = i;
                while (src[end] != 0 && classes[static_cast<uint8_t>(src[end])] == 0) ++end;
                std::memcpy(o + w, src + i, static_cast<size_t>(end - i));
                w += end - i;
                i = end;
                state = Lexer::Normal;
                continue;
            }
            if ((cls & (Lexer::ClassCommentStart | Lexer::ClassContainerStart)) == 0) {
                whitespaceRule(*p, cls, i);
                ++i;
                continue;
            }
            int32_t comment = commentAt(lexer, p);
            if (comment >= 0) {
                const char* resume = commentStop(lexer, comment, p);
                if (!resume) {
                    ok = false;
                    break;
                }
                i = static_cast<int32_t>(resume - src);
                continue;
            }
            int32_t container = lexer.containerAt(p);
            if (container >= 0) {
                int32_t closer = -1;
                const char* stop = containerStop(lexer, container, p, closer);
                if (!stop) {
                    ok = false;
                    break;
                }
                int32_t last = static_cast<int32_t>(stop - src);
                for (; i < last && !failed; ++i) emit(src[i], i, false);
                state = Lexer::Normal;
                continue;
            }
            whitespaceRule(src[i], cls, i);
            ++i;
        }
        written = w;
        lexer.normalizerState = state;
        return ok && !failed;
    }
};

}  // namespace

bool Lexer::init(MemoryPool* owner) {
    pool = owner;
    fillBytes(containers, 0, static_cast<int32_t>(sizeof(containers)));
    fillBytes(comments, 0, static_cast<int32_t>(sizeof(comments)));
    fillBytes(whitespace, 0, kTableSize);
    fillBytes(delimiters, 0, kTableSize);
    containerCount = commentCount = whitespaceCount = delimiterCount = 0;
    caseMode = CaseKeep;
    joinDecimalPoint = false;
    text = nullptr;
    textSize = length = position = 0;
    tokenType = TokenEnd;
    delimiterIndex = containerIndex = -1;
    normalizerState = LineStart;
    token = DynString{};
    lineMap = Vector{};
    refreshClasses();
    bool tokenReady = token.init(owner);
    bool mapReady = lineMap.init(owner, static_cast<int32_t>(sizeof(int32_t)), 8);
    return tokenReady && mapReady;
}

int32_t Lexer::addContainer(const char* begin, const char* end, char escape) {
    if (containerCount >= kTableSize) return -1;
    LexerContainer& c = containers[containerCount];
    if (!storeMarker(c.begin, begin) || !storeMarker(c.end, end)) return -1;
    c.escape = escape;
    byteClass[static_cast<uint8_t>(c.begin[0])] |= ClassContainerStart;
    return containerCount++;
}

int32_t Lexer::addComment(const char* begin, const char* end) {
    if (commentCount >= kTableSize) return -1;
    LexerComment& c = comments[commentCount];
    if (!storeMarker(c.begin, begin) || !storeMarker(c.end, end)) return -1;
    byteClass[static_cast<uint8_t>(c.begin[0])] |= ClassCommentStart;
    return commentCount++;
}

void Lexer::addWhitespace(char byte) {
    if (isWhitespace(byte) || whitespaceCount >= kTableSize) return;
    whitespace[whitespaceCount++] = byte;
    byteClass[static_cast<uint8_t>(byte)] |= ClassSpace;
}

void Lexer::addDelimiter(char byte) {
    if (isDelimiter(byte) || delimiterCount >= kTableSize) return;
    delimiterSlot[static_cast<uint8_t>(byte)] = static_cast<int8_t>(delimiterCount);
    delimiters[delimiterCount++] = byte;
    byteClass[static_cast<uint8_t>(byte)] |= ClassDelimiter;
}

void Lexer::refreshClasses() {
    fillBytes(byteClass, 0, 256);
    fillBytes(delimiterSlot, 0xff, 256);
    for (int32_t i = 0; i < delimiterCount; ++i) {
        delimiterSlot[static_cast<uint8_t>(delimiters[i])] = static_cast<int8_t>(i);
    }
    byteClass[static_cast<uint8_t>('\n')] |= ClassLineBreak;
    byteClass[static_cast<uint8_t>('\r')] |= ClassLineBreak;
    for (int32_t i = 0; i < whitespaceCount; ++i) {
        byteClass[static_cast<uint8_t>(whitespace[i])] |= ClassSpace;
    }
    for (int32_t i = 0; i < delimiterCount; ++i) {
        byteClass[static_cast<uint8_t>(delimiters[i])] |= ClassDelimiter;
    }
    for (int32_t i = 0; i < containerCount; ++i) {
        byteClass[static_cast<uint8_t>(containers[i].begin[0])] |= ClassContainerStart;
    }
    for (int32_t i = 0; i < commentCount; ++i) {
        byteClass[static_cast<uint8_t>(comments[i].begin[0])] |= ClassCommentStart;
    }
}

bool Lexer::isDelimiter(char byte) const {
    return (byteClass[static_cast<uint8_t>(byte)] & ClassDelimiter) != 0;
}

bool Lexer::isWhitespace(char byte) const {
    return (byteClass[static_cast<uint8_t>(byte)] & ClassSpace) != 0;
}

int32_t Lexer::containerAt(const char* p) const {
    if ((byteClass[static_cast<uint8_t>(*p)] & ClassContainerStart) == 0) return -1;
    for (int32_t i = 0; i < containerCount; ++i) {
        if (startsWith(p, containers[i].begin)) return i;
    }
    return -1;
}

bool Lexer::load(const char* source, bool recordLines) {
    if (text) pool->free(text);
    text = nullptr;
    textSize = length = position = 0;
    lineMap.clear();
    normalizerState = LineStart;
    if (!source) source = "";
    int32_t sourceLength = stringLength(source);
    if (sourceLength < 0 || sourceLength == INT32_MAX) return false;
    char* out = static_cast<char*>(pool->allocate(static_cast<uint32_t>(sourceLength) + 1));
    if (!out) return false;
    fillBytes(out, 0, sourceLength + 1);
    Normalizer normalizer{*this, source, out, recordLines};
    if (!normalizer.run()) {
        pool->free(out);
        lineMap.clear();
        return false;
    }
    text = out;
    textSize = sourceLength + 1;
    length = normalizer.written;
    return true;
}

bool Lexer::setToken(const char* p, int32_t n) {
    if (token.buffer && n < token.capacity) {
        if (n == 1) {
            token.buffer[0] = *p;
        } else {
            std::memcpy(token.buffer, p, static_cast<size_t>(n));
        }
        token.buffer[n] = 0;
        token.length = n;
        return true;
    }
    return token.set("") && token.appendBytes(p, n);
}

int32_t Lexer::next() {
    delimiterIndex = -1;
    tokenType = TokenError;
    // The token string is emptied in place; it is written once per token below.
    if (token.buffer) {
        token.length = 0;
        token.buffer[0] = 0;
    } else if (!token.set("")) {
        return tokenType;
    }
    const char* p = text ? text + position : "";
    if (*p == 0) return tokenType = TokenEnd;

    const uint8_t cls = byteClass[static_cast<uint8_t>(*p)];
    if (cls & ClassContainerStart) {
        int32_t container = containerAt(p);
        if (container >= 0) {
            int32_t closer = -1;
            const char* stop = containerStop(*this, container, p, closer);
            const char* last = stop ? stop : p + stringLength(p);
            if (!setToken(p, static_cast<int32_t>(last - p))) return tokenType;
            position = static_cast<int32_t>(last - text);
            if (!stop) return tokenType;
            containerIndex = closer;
            return tokenType = TokenContainer;
        }
    }

    char c = *p;
    if (cls & (ClassSpace | ClassLineBreak | ClassDelimiter)) {
        if (!setToken(p, 1)) return tokenType;
        ++position;
        if (cls & ClassSpace) return tokenType = TokenWhitespace;
        if (cls & ClassLineBreak) return tokenType = TokenNewline;
        delimiterIndex = delimiterSlot[static_cast<uint8_t>(c)];
        return tokenType = TokenDelimiter;
    }

    auto separates = [this](const char* q) {
        const uint8_t k = byteClass[static_cast<uint8_t>(*q)];
        if (*q == 0 || (k & (ClassSpace | ClassLineBreak | ClassDelimiter))) return true;
        return (k & ClassContainerStart) != 0 && containerAt(q) >= 0;
    };
    const char* q = p + 1;
    while (!separates(q)) ++q;
    if (!setToken(p, static_cast<int32_t>(q - p))) return tokenType;
    if (joinDecimalPoint && *q == '.' && isDelimiter('.') &&
        (isIntText(token.text()) || isFloatText(token.text()))) {
        const char* r = q + 1;
        while (isDigit(*r)) ++r;
        if (r > q + 1 && separates(r)) {
            if (!token.appendBytes(q, static_cast<int32_t>(r - q))) return tokenType;
            q = r;
        }
    }
    position = static_cast<int32_t>(q - text);
    if (caseMode == CaseUpper) {
        for (int32_t i = 0; i < token.length; ++i) {
            char& b = token.buffer[i];
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        }
    } else if (caseMode == CaseLower) {
        for (int32_t i = 0; i < token.length; ++i) {
            char& b = token.buffer[i];
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        }
    }
    return tokenType = TokenWord;
}

bool Lexer::tokenText(DynString& destination) const {
    const char* from = token.text();
    int32_t n = token.length;
    if (tokenType == TokenContainer && containerIndex >= 0) {
        int32_t front = markerLength(containers[containerIndex].begin);
        int32_t back = markerLength(containers[containerIndex].end);
        // The opening marker may belong to another container sharing the same begin marker,
        // which has the same length by definition.
        from += front;
        n = n - front - back;
        if (n < 0) n = 0;
    }
    if (!destination.set("")) return false;
    return n == 0 || destination.appendBytes(from, n);
}

void Lexer::release() {
    if (text && pool) pool->free(text);
    text = nullptr;
    textSize = length = position = 0;
    token.free();
    lineMap.release();
}

int32_t Lexer::sourceLine(int32_t textPosition) const {
    if (lineMap.count == 0 || !text) return -1;
    if (textPosition > length) textPosition = length;
    int32_t line = 0;
    for (int32_t i = 0; i < textPosition; ++i) {
        if (text[i] == '\n') ++line;
    }
    if (line >= lineMap.count) line = lineMap.count - 1;
    return *lineMap.item<int32_t>(line);
}
