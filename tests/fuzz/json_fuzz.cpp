// Fuzz target for the JSON reader and the lexer under it. Every input is loaded as a JSON
// document inside one fixed pool, looked up by paths taken from the input, and released; the pool
// must be empty again. The same bytes are tokenized with the compiler's lexer set-up, whose
// tokens must spell the normalized text exactly and whose line map must hold one source line
// per normalized line, in source order.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/memory_pool.h"
#include "text/json.h"
#include "text/lexer.h"

namespace {

alignas(16) uint8_t region[16 << 20];

void check(bool condition) {
    if (!condition) std::abort();
}

void fuzzJson(const std::string& text) {
    MemoryPool pool;
    pool.create(region, sizeof region);
    JsonDocument document;
    document.init(&pool);
    if (document.load(text.c_str())) {
        // Paths from the input's own words: each line of it, up to its first 300 bytes.
        size_t start = 0;
        for (int i = 0; i < 8 && start < text.size(); ++i) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string path = text.substr(start, end - start > 300 ? 300 : end - start);
            document.findPath(path.c_str());
            start = end + 1;
        }
        document.findPath("a.b[0].c");
    }
    document.release();
    check(pool.liveCount == 0);
    check(pool.consistent());
}

void fuzzLexer(const std::string& text, bool join) {
    MemoryPool pool;
    pool.create(region, sizeof region);
    Lexer lexer;
    check(lexer.init(&pool));
    for (const char* d = ",;+-*/%&|^~()!=><{}[]."; *d; ++d) lexer.addDelimiter(*d);
    lexer.addWhitespace(' ');
    lexer.addWhitespace('\t');
    lexer.addComment("//", "\n");
    lexer.addComment("/*", "*/");
    lexer.addContainer("\"", "\"", '\\');
    lexer.addContainer("'", "'", 0);
    lexer.addContainer("@", "@", 0);
    lexer.joinDecimalPoint = join;
    if (lexer.load(text.c_str(), true)) {
        int32_t lines = 0;
        for (int32_t p = 0; p < lexer.length; ++p) {
            if (p == 0 || lexer.text[p - 1] == '\n') ++lines;
        }
        check(lexer.lineMap.count == lines);
        for (int32_t i = 1; i < lexer.lineMap.count; ++i) {
            check(*lexer.lineMap.item<int32_t>(i - 1) <= *lexer.lineMap.item<int32_t>(i));
        }
        std::string spelled;
        int32_t type;
        while ((type = lexer.next()) != TokenEnd) {
            check(type != TokenError);
            spelled.append(lexer.token.text(), static_cast<size_t>(lexer.token.length));
            lexer.sourceLine(lexer.position);
        }
        check(spelled == std::string(lexer.text, static_cast<size_t>(lexer.length)));
    }
    lexer.release();
    check(pool.liveCount == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    // The system's texts end at their first zero byte.
    std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    fuzzJson(text);
    fuzzLexer(text, size % 2 == 0);
    return 0;
}
