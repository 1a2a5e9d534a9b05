#pragma once
// Lexer: the configurable tokenizer shared by the JSON reader, the assembler and the compiler.
// Each user registers its own whitespace, delimiters, comment pairs and quoted-text kinds
// (containers), loads a source once and then pulls tokens one at a time. Loading normalizes the
// source: comments vanish, whitespace runs collapse to one byte, blank lines and trailing blanks
// go, CR becomes LF; optionally the line map remembers the source line of every normalized line
// so that an error position can be named in the user's terms.
//
// The normalized text and the read position are open to the users: the assembler rewinds
// `position` for its second pass, the compiler copies parts of `text` and cuts it at an error.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"

enum LexerToken : int32_t {
    TokenError = -1,  // a container is not closed before the end of the text
    TokenEnd = 0,
    TokenWhitespace = 1,
    TokenDelimiter = 2,
    TokenContainer = 3,
    TokenNewline = 4,
    TokenWord = 5,
};

enum LexerCase : int32_t { CaseKeep = 0, CaseLower = 1, CaseUpper = 2 };

// A quoted-text kind: the begin and end markers (at most 7 bytes each) and an escape byte that
// keeps a following begin marker (or a second escape byte) inside the text; 0 = none.
struct LexerContainer {
    char begin[8];
    char end[8];
    char escape;
};

struct LexerComment {
    char begin[8];
    char end[8];
};

struct Lexer {
    static constexpr int32_t kTableSize = 32;
    static constexpr int32_t kMarkerSize = 7;

    enum NormalizerState : int32_t { LineStart = 0, Normal = 1, WhitespaceRun = 2 };

    MemoryPool* pool = nullptr;

    // Configuration, filled after init and before load; searched in registration order.
    LexerContainer containers[kTableSize];
    int32_t containerCount = 0;
    LexerComment comments[kTableSize];
    int32_t commentCount = 0;
    char whitespace[kTableSize];
    int32_t whitespaceCount = 0;
    char delimiters[kTableSize];
    int32_t delimiterCount = 0;
    int32_t caseMode = CaseKeep;
    bool joinDecimalPoint = false;  // a number word continues over "." followed by digits

    // State.
    char* text = nullptr;  // normalized text, zero-terminated; null before load or after a failure
    int32_t textSize = 0;  // bytes allocated for text (source length + 1)
    int32_t length = 0;    // bytes of normalized text before the terminator
    int32_t position = 0;  // read index into text
    DynString token;       // the text of the last token
    int32_t tokenType = TokenEnd;
    int32_t delimiterIndex = -1;  // index of the last delimiter read
    int32_t containerIndex = -1;  // container whose end marker closed the last container token
    Vector lineMap;               // int32_t per normalized line: its 0-based source line
    int32_t normalizerState = LineStart;

    // What every byte may be, kept in step with the tables by every add: whitespace,
    // delimiter, the first byte of a container's or a comment's begin marker, a line break.
    // Tokenizing and loading look a byte up here instead of searching the tables.
    enum ByteClass : uint8_t {
        ClassSpace = 1,
        ClassDelimiter = 2,
        ClassContainerStart = 4,
        ClassCommentStart = 8,
        ClassLineBreak = 16,
    };
    uint8_t byteClass[256] = {};
    int8_t delimiterSlot[256] = {};  // index of each delimiter byte in delimiters, else -1
    void refreshClasses();
    // Makes the n bytes at p the token's text (in place when the token's block holds them).
    bool setToken(const char* p, int32_t n);

    // Clears everything, creates the token string and a line map with room for 8 entries.
    // False when the pool cannot give those; the lexer is then still safe to release.
    bool init(MemoryPool* owner);
    // Index of the new entry; -1 when the table is full or a marker is empty or too long.
    int32_t addContainer(const char* begin, const char* end, char escape);
    int32_t addComment(const char* begin, const char* end);
    // A byte already present, or a full set, changes nothing.
    void addWhitespace(char byte);
    void addDelimiter(char byte);
    bool isDelimiter(char byte) const;
    bool isWhitespace(char byte) const;

    // Normalizes source into text and rewinds to position 0. False for an unclosed comment or
    // container, or when memory runs out; the lexer then holds no text.
    bool load(const char* source, bool recordLines);
    // Reads the token at position; its text is in `token`.
    int32_t next();
    // Copies the last token's text; a container token loses its container's markers.
    bool tokenText(DynString& destination) const;
    void release();

    // 0-based source line of a position in the normalized text, from the line map; -1 when no
    // lines were recorded. A position past the text names the last line.
    int32_t sourceLine(int32_t textPosition) const;

    // The container whose begin marker starts at p, first in table order; -1 for none.
    int32_t containerAt(const char* p) const;
};
