// JSON loading: the lexer set-up, the tree builder and the value readers. The tree is built
// with an explicit stack of open objects and arrays, so a deeply nested text cannot exhaust the
// machine stack; releasing is iterative for the same reason.

#include "text/json.h"

#include "runtime/byte_utils.h"
#include "runtime/conversion.h"
#include "runtime/vector.h"
#include "text/lexer.h"

namespace {

JsonNode emptyNode(MemoryPool* pool, int32_t type) {
    JsonNode node;
    node.type = type;
    node.name.pool = pool;
    node.text.pool = pool;
    node.children.init(pool);
    return node;
}

// Turns \\ into one backslash and \n, \r, \t into their control bytes, in place; any other
// backslash stays as written.
void decodeEscapes(DynString& s) {
    char* b = s.buffer;
    if (!b) return;
    int32_t w = 0;
    for (int32_t r = 0; r < s.length; ++r) {
        char c = b[r];
        if (c == '\\' && r + 1 < s.length) {
            char e = b[r + 1];
            char decoded = e == '\\' ? '\\' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : 0;
            if (decoded != 0) {
                c = decoded;
                ++r;
            }
        }
        b[w++] = c;
    }
    b[w] = 0;
    s.length = w;
}

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool plainInteger(const char* word) {
    const char* p = word[0] == '-' ? word + 1 : word;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// Reads a number word: decimal number text or 0x hex. Whole numbers are read exactly (up to
// 2^53); fractions and exponents go through the system's single-precision conversion.
bool readNumber(const char* word, double& out) {
    if (isIntText(word) || isFloatText(word)) {
        if (!plainInteger(word)) {
            out = static_cast<double>(textToFloat(word));
            return true;
        }
        double sum = 0.0;
        for (const char* p = word[0] == '-' ? word + 1 : word; *p; ++p) sum = sum * 10.0 + (*p - '0');
        out = word[0] == '-' ? -sum : sum;
        return true;
    }
    if (stringLength(word) >= 3 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        uint64_t value = 0;
        for (const char* p = word + 2; *p; ++p) value = value * 16u + static_cast<uint64_t>(hexDigit(*p));
        out = static_cast<double>(value);
        return true;
    }
    return false;
}

bool isDelimiterToken(const Lexer& lexer, int32_t type, char byte) {
    return type == TokenDelimiter && lexer.token.buffer && lexer.token.buffer[0] == byte;
}

int32_t nextSignificant(Lexer& lexer) {
    int32_t type = lexer.next();
    while (type == TokenWhitespace || type == TokenNewline) type = lexer.next();
    return type;
}

// Fills a scalar node from its first token; false for anything that is no scalar value.
bool readScalar(Lexer& lexer, int32_t type, JsonNode& node) {
    if (type == TokenContainer) {
        node.type = JsonString;
        if (!lexer.tokenText(node.text)) return false;
        decodeEscapes(node.text);
        return true;
    }
    if (type != TokenWord) return false;
    const char* word = lexer.token.text();
    if (stringEqual(word, "true") || stringEqual(word, "false")) {
        node.type = JsonBoolean;
        node.boolean = word[0] == 't' ? 1 : 0;
        return true;
    }
    if (stringEqual(word, "null")) {
        node.type = JsonNull;
        return true;
    }
    node.type = JsonNumber;
    return readNumber(word, node.number);
}

enum Expect { FirstItem, Item, Separator };

// Parses the members of the object whose "{" was just read into root.
bool parseTree(Lexer& lexer, MemoryPool* pool, JsonNode& root) {
    Vector open;
    if (!open.init(pool, static_cast<int32_t>(sizeof(JsonNode*)), 8)) return false;
    JsonNode* rootAddress = &root;
    bool ok = open.push(&rootAddress);
    Expect expect = FirstItem;
    while (ok && open.count > 0) {
        JsonNode* top = *open.item<JsonNode*>(open.count - 1);
        bool inObject = top->type == JsonObject;
        char closer = inObject ? '}' : ']';
        int32_t type = nextSignificant(lexer);
        if (expect != Item && isDelimiterToken(lexer, type, closer)) {
            --open.count;
            expect = Separator;
            continue;
        }
        if (expect == Separator) {
            ok = isDelimiterToken(lexer, type, ',');
            expect = Item;
            continue;
        }
        JsonNode node = emptyNode(pool, JsonNull);
        if (inObject) {
            // A member: a quoted key, ":" and the value's first token.
            ok = type == TokenContainer && lexer.tokenText(node.name) &&
                 isDelimiterToken(lexer, nextSignificant(lexer), ':');
            if (ok) type = nextSignificant(lexer);
        } else {
            // Elements may be objects but no other delimiter, so arrays hold no arrays.
            ok = type != TokenDelimiter || isDelimiterToken(lexer, type, '{');
        }
        bool opens = false;
        if (ok && (isDelimiterToken(lexer, type, '{') || isDelimiterToken(lexer, type, '['))) {
            node.type = lexer.token.buffer[0] == '{' ? JsonObject : JsonArray;
            opens = true;
        } else if (ok) {
            ok = readScalar(lexer, type, node);
        }
        void* stored = ok ? top->children.pushBack(&node, static_cast<int32_t>(sizeof(node)))
                          : nullptr;
        if (!stored) {
            node.release();
            ok = false;
            break;
        }
        if (opens) {
            JsonNode* child = static_cast<JsonNode*>(stored);
            ok = open.push(&child);
            expect = FirstItem;
        } else {
            expect = Separator;
        }
    }
    open.release();
    return ok;
}

}  // namespace

void JsonDocument::init(MemoryPool* owner) {
    pool = owner;
    root = emptyNode(owner, JsonObject);
}

bool JsonDocument::load(const char* source) {
    release();
    Lexer lexer;
    bool ok = lexer.init(pool);
    if (ok) {
        lexer.addDelimiter(',');
        lexer.addDelimiter(':');
        lexer.addDelimiter('{');
        lexer.addDelimiter('}');
        lexer.addDelimiter('[');
        lexer.addDelimiter(']');
        lexer.addWhitespace(' ');
        lexer.addWhitespace('\t');
        lexer.addComment("//", "\n");
        lexer.addContainer("\"", "\"", 0);
        ok = lexer.load(source, false);
    }
    if (ok) {
        // Whatever stands before the first "{" is skipped.
        int32_t type = lexer.next();
        while (type != TokenEnd && type != TokenError && !isDelimiterToken(lexer, type, '{')) {
            type = lexer.next();
        }
        ok = isDelimiterToken(lexer, type, '{') && parseTree(lexer, pool, root);
    }
    lexer.release();
    if (!ok) release();
    return ok;
}

void JsonDocument::release() {
    root.release();
    root = emptyNode(pool, JsonObject);
}
