// The expression tokenizer: lexes the expression text and builds the token list, checking each
// token against the expectation state left by the one before it.

#include "script/compiler/compiler_expression_tokens.h"

#include "runtime/byte_utils.h"
#include "script/compiler/compiler_declarations.h"
#include "script/compiler/script_compiler.h"

namespace {

// What may come next.
enum Expect : int32_t {
    Prefix = 1,     // unary operators, conversions, STRLEN, MEMLEN
    Binary = 2,     // binary operators, postfix "++" "--", ".", "->"
    Name = 4,       // a variable or function name
    Open = 8,       // "("
    Close = 16,     // ")" and "]"
    Subscript = 32, // "["
};

constexpr int32_t kAfterOperand = Binary | Close;
constexpr int32_t kAfterName = Binary | Close | Subscript;
constexpr int32_t kAfterBinary = Prefix | Name | Open;
constexpr int32_t kAfterUnary = Name | Open;

const uint8_t kPrecedence[] = {255, 255, 4, 2, 2, 4, 2, 2, 3, 3,  8, 10, 2, 9, 2, 3, 5, 5, 1, 15, 1,
                               1,   1,   1, 6, 6, 6, 6, 7, 14, 7, 11, 12, 2, 2, 1, 1, 1, 1, 1, 1, 1};

const int8_t kOperatorCode[] = {
    -1,           -1,          OpAdd,      OpIncrement, OpUnaryPlus,  OpSubtract,
    OpDecrement,  OpNegate,    OpMultiply, OpDivide,    OpBitAnd,     OpBitOr,
    OpNot,        OpXor,       OpInvert,   OpModulo,    OpShiftLeft,  OpShiftRight,
    OpMember,     OpComma,     -1,         -1,          OpIndex,      -1,
    OpGreater,    OpGreaterEqual, OpLess,  OpLessEqual, OpNotEqual,   OpAssign,
    OpEqual,      OpLogicalAnd, OpLogicalOr, OpDereference, OpAddress, OpArrow,
    OpToInt,      OpToFloat,   OpToString, OpToMemory,  OpStrlen,     OpMemlen};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point, starting with a digit, "." or "-".
bool isNumberWord(const char* w) {
    if (!(isDigit(w[0]) || w[0] == '.' || w[0] == '-')) return false;
    int32_t points = 0;
    for (const char* p = w + 1; *p; ++p) {
        if (*p == '.') {
            if (++points > 1) return false;
        } else if (!isDigit(*p)) {
            return false;
        }
    }
    return isDigit(w[0]) || w[1] != 0;
}

int32_t conversionKind(const char* w) {
    if (stringEqual(w, "STRLEN")) return ExprStrlen;
    if (stringEqual(w, "MEMLEN")) return ExprMemlen;
    if (stringEqual(w, "INT")) return ExprToInt;
    if (stringEqual(w, "FLOAT")) return ExprToFloat;
    if (stringEqual(w, "STRING")) return ExprToString;
    if (stringEqual(w, "MEMORY")) return ExprToMemory;
    return -1;
}

struct Tokenizer {
    ScriptCompiler& compiler;
    Lexer& lexer;
    Vector& tokens;
    int32_t expect = Prefix | Name | Open | Subscript;

    char peek() const { return lexer.text[lexer.position]; }
    bool peekDelimiter() const { return peek() != 0 && lexer.isDelimiter(peek()); }

    bool add(int32_t kind, int32_t role, const char* text) {
        ExprToken token;
        token.kind = kind;
        token.role = role;
        token.precedence = kPrecedence[kind];
        token.text.pool = compiler.pool;
        // The text is cut from the expression's block (a string that does not own its
        // buffer: freeing it gives nothing back); a block that is full gives an own copy.
        const int32_t n = stringLength(text);
        if (compiler.tokenArena && compiler.tokenArenaUsed + n + 1 <= compiler.tokenArenaSize) {
            char* at = compiler.tokenArena + compiler.tokenArenaUsed;
            memoryMove(at, text, n);
            at[n] = 0;
            compiler.tokenArenaUsed += n + 1;
            token.text.buffer = at;
            token.text.length = n;
            token.text.capacity = 0;
        } else if (!token.text.set(text)) {
            return compiler.noMemory();
        }
        if (!tokens.push(&token)) {
            token.text.free();
            return compiler.noMemory();
        }
        return true;
    }

    bool unexpected() {
        compiler.hint(lexer.token.text());
        return compiler.report("Unexpected opcode.");
    }

    // An operator that needs the given state; the state after it is next.
    bool take(int32_t need, int32_t kind, int32_t role, const char* text, int32_t next) {
        if (!(expect & need)) return unexpected();
        expect = next;
        return add(kind, role, text);
    }

    // Takes the delimiter c2 that forms a two-character operator with the one just read.
    bool pair(int32_t kind, int32_t role, const char* text, int32_t next) {
        ++lexer.position;
        return take(Binary, kind, role, text, next);
    }

    bool delimiter(char c) {
        const char next = peek();
        switch (c) {
            case ';':
            case '{':
            case '}':
                return true;
            case '+':
            case '-':
                if (next == c) return pair(c == '+' ? ExprIncrement : ExprDecrement, RoleUnary,
                                           c == '+' ? "++" : "--", kAfterOperand);
                if (c == '-' && next == '>') return pair(ExprArrow, RoleBinary, "->", Name);
                [[fallthrough]];
            case '*':
                if (expect & Binary) {
                    int32_t kind = c == '+' ? ExprPlus : (c == '-' ? ExprMinus : ExprMultiply);
                    return take(Binary, kind, RoleBinary, c == '+' ? "+" : (c == '-' ? "-" : "*"),
                                kAfterBinary);
                }
                if (c == '+') return take(Prefix, ExprUnaryPlus, RoleUnary, "+", kAfterUnary);
                if (c == '-') return take(Prefix, ExprUnaryMinus, RoleUnary, "-", kAfterUnary);
                return take(Prefix, ExprDereference, RoleUnary, "*", kAfterUnary);
            case '&':
                if (next == '&') return pair(ExprLogicalAnd, RoleBinary, "&&", kAfterBinary);
                if (peekDelimiter() && next != '(') return unexpected();
                if (expect & Binary) return take(Binary, ExprBitAnd, RoleBinary, "&", kAfterBinary);
                return take(Prefix, ExprAddress, RoleUnary, "&", Name);
            case '|':
                if (next == '|') return pair(ExprLogicalOr, RoleBinary, "||", kAfterBinary);
                if (peekDelimiter() && next != '(') return unexpected();
                return take(Binary, ExprBitOr, RoleBinary, "|", kAfterBinary);
            case '!':
                if (next == '=') return pair(ExprNotEqual, RoleBinary, "!=", kAfterBinary);
                if (peekDelimiter() && next != '(') return unexpected();
                return take(Prefix, ExprNot, RoleUnary, "!", kAfterUnary);
            case '<':
            case '>': {
                const bool less = c == '<';
                if (next == c) {
                    return pair(less ? ExprShiftLeft : ExprShiftRight, RoleBinary,
                                less ? "<<" : ">>", kAfterBinary);
                }
                if (next == '=') {
                    return pair(less ? ExprLessEqual : ExprGreaterEqual, RoleBinary,
                                less ? "<=" : ">=", kAfterBinary);
                }
                if (peekDelimiter() && next != '!' && next != '+' && next != '-' && next != '~') {
                    return unexpected();
                }
                return take(Binary, less ? ExprLess : ExprGreater, RoleBinary, less ? "<" : ">",
                            kAfterBinary);
            }
            case '=':
                if (next == '=') return pair(ExprEqual, RoleBinary, "==", kAfterBinary);
                return take(Binary, ExprAssign, RoleBinary, "=", kAfterBinary);
            case '^':
                return take(Binary, ExprXor, RoleBinary, "^", kAfterBinary);
            case '%':
                return take(Binary, ExprModulo, RoleBinary, "%", kAfterBinary);
            case '/':
                return take(Binary, ExprDivide, RoleBinary, "/", kAfterBinary);
            case '~':
                return take(Prefix, ExprInvert, RoleUnary, "~", kAfterUnary);
            case ',':
                return take(Binary, ExprComma, RoleBinary, ",", kAfterBinary);
            case '.':
                return take(Binary, ExprDot, RoleBinary, ".", Name);
            case '(':
                return take(Open, ExprOpen, RoleBracket, "(", Prefix | Name | Open | Close);
            case ')':
                return take(Close, ExprClose, RoleBracket, ")", kAfterName);
            case '[':
                return take(Subscript, ExprIndexOpen, RoleBracket, "[",
                            Prefix | Name | Open | Subscript);
            case ']':
                return take(Close, ExprIndexClose, RoleBracket, "]", kAfterName);
            default:
                return unexpected();
        }
    }

    // True when the next token after spacers is "(".
    bool callFollows() const {
        int32_t at = lexer.position;
        while (lexer.text[at] != 0 && lexer.isWhitespace(lexer.text[at])) ++at;
        return lexer.text[at] == '(';
    }

    bool word(const char* w) {
        int32_t conversion = conversionKind(w);
        if (conversion >= 0) return take(Prefix, conversion, RoleUnary, w, Open);
        if (isIdentifier(w)) {
            if (callFollows()) return take(Name, ExprFunction, RoleFunction, w, Open);
            return take(Name, ExprOperand, RoleVariable, w, kAfterName);
        }
        if (w[0] == '0' && w[1] == 'X') {
            for (const char* p = w + 2; *p; ++p) {
                if (*p < '0' || *p > 'F') return compiler.report("Illegal hexadecimal.");
            }
            expect = kAfterOperand;
            return add(ExprOperand, RoleNumber, w);
        }
        if (!isNumberWord(w)) return unexpected();
        expect = kAfterOperand;
        return add(ExprOperand, RoleNumber, w);
    }

    // A literal keeps its marks; a double-quoted one is kept on one assembly line.
    bool literal() {
        expect = kAfterOperand;
        if (lexer.containerIndex != 0) return add(ExprOperand, RoleBracket, lexer.token.text());
        DynString text;
        text.pool = compiler.pool;
        bool ok = text.set("");
        for (int32_t i = 0; ok && i < lexer.token.length; ++i) {
            char c = lexer.token.buffer[i];
            ok = c == '\n' ? text.append("\\n") : (c == '\r' ? text.append("\\r") : text.appendChar(c));
        }
        ok = (ok || compiler.noMemory()) && add(ExprOperand, RoleBracket, text.text());
        text.free();
        return ok;
    }
};

}  // namespace

int32_t precedenceOfKind(int32_t kind) {
    return kind >= 0 && kind <= ExprMemlen ? kPrecedence[kind] : 255;
}

int32_t operatorCodeOfKind(int32_t kind) {
    return kind >= 0 && kind <= ExprMemlen ? kOperatorCode[kind] : -1;
}

int32_t operatorRank(const char* text, bool binary) {
    if (stringEqual(text, "&")) return binary ? 8 : 2;
    if (stringEqual(text, "*")) return binary ? 3 : 2;
    if (stringEqual(text, "+") || stringEqual(text, "-")) return binary ? 4 : 2;
    static const struct {
        const char* text;
        int32_t rank;
    } ranks[] = {{"++", 2}, {"--", 2},  {"/", 3},  {"%", 3},  {"|", 10}, {"!", 2},  {"^", 9},
                 {"~", 2},  {"<<", 5},  {">>", 5}, {".", 1},  {",", 15}, {"(", 1},  {")", 1},
                 {"[", 1},  {"]", 1},   {">", 6},  {">=", 6}, {"<", 6},  {"<=", 6}, {"!=", 7},
                 {"=", 14}, {"==", 7},  {"&&", 11}, {"||", 12}, {"->", 1}, {"INT", 1},
                 {"FLOAT", 1}, {"STRING", 1}, {"MEMORY", 1}, {"STRLEN", 1}, {"MEMLEN", 1}};
    for (const auto& r : ranks) {
        if (stringEqual(text, r.text)) return r.rank;
    }
    return 255;
}

void configureExpressionLexer(Lexer& lexer) {
    for (const char* d = ",;+-*/%&|^~()!=><{}[]."; *d; ++d) lexer.addDelimiter(*d);
    lexer.addWhitespace(' ');
    lexer.addWhitespace('\t');
    lexer.addContainer("\"", "\"", '\\');
    lexer.addContainer("'", "'", 0);
    lexer.addContainer("@", "@", 0);
    lexer.joinDecimalPoint = true;
    lexer.caseMode = CaseUpper;
}

void releaseTokens(Vector& tokens) {
    clearTokens(tokens);
    tokens.release();
}

void clearTokens(Vector& tokens) {
    for (int32_t i = 0; i < tokens.count; ++i) tokens.item<ExprToken>(i)->text.free();
    tokens.clear();
}

bool ScriptCompiler::tokenizeExpression(const char* text, Vector& tokens) {
    // One lexer serves every expression; it is configured the first time.
    if (!expressionLexerReady) {
        if (!expressionLexer.init(pool)) {
            expressionLexer.release();
            return noMemory();
        }
        configureExpressionLexer(expressionLexer);
        expressionLexerReady = true;
    }
    Lexer& lexer = expressionLexer;
    bool ok = lexer.load(text, false) || (outOfMemory ? noMemory() : false);
    // Every token's text is a piece of the normalized text (an operator of two delimiters
    // too) or a literal whose line breaks become two bytes, each with its terminator: three
    // bytes per byte of text are enough.
    const int32_t need = 3 * (ok ? lexer.length : 0) + 16;
    tokenArenaUsed = 0;
    if (ok && need > tokenArenaSize) {
        if (tokenArena) pool->free(tokenArena);
        const int32_t size = need > 2 * tokenArenaSize ? need : 2 * tokenArenaSize;
        tokenArena = static_cast<char*>(pool->allocate(static_cast<uint32_t>(size)));
        tokenArenaSize = tokenArena ? size : 0;
    }
    Tokenizer tokenizer{*this, lexer, tokens};
    ok = ok && tokenizer.add(ExprOpen, RoleBracket, "(");
    while (ok) {
        int32_t type = lexer.next();
        if (type == TokenEnd) break;
        if (type == TokenError) {
            ok = outOfMemory ? noMemory() : false;
        } else if (type == TokenDelimiter) {
            ok = tokenizer.delimiter(lexer.token.buffer[0]);
        } else if (type == TokenWord) {
            ok = tokenizer.word(lexer.token.text());
        } else if (type == TokenContainer) {
            ok = tokenizer.literal();
        }
    }
    ok = ok && tokenizer.add(ExprClose, RoleBracket, ")");
    return ok;
}
