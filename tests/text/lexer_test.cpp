// Lexer: normalization at load, the line map, tokens and the configuration tables, under the
// configurations its users set up (assembler, compiler, expressions).

#include "text/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Source text goes through the lexer in two stages: load normalizes it, removing comments and
// spare blanks and optionally recording source lines, and next then cuts the normalized text into
// tokens. The fixture registers whitespace, delimiters, comments and containers for one of three
// users before anything is loaded, since load depends on those tables. Tests compare the
// normalized text, the line map or the token list with tables of expected results. The fixture's
// destructor releases the lexer and requires an empty pool, so text borrowed from that pool must
// be freed first.
enum User { Assembler, Compiler, Expression };

struct Fixture {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    Lexer lexer;

    explicit Fixture(User setup) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        EXPECT_TRUE(lexer.init(&pool));
        lexer.addWhitespace(' ');
        lexer.addWhitespace('\t');
        lexer.caseMode = CaseUpper;
        if (setup == Assembler) {
            lexer.addDelimiter(',');
            // The same opening marker is registered twice so that either line end closes the
            // comment. With only the LF row, the comment in "A ; c\rB" would find no end and the
            // load would fail.
            lexer.addComment(";", "\n");
            lexer.addComment(";", "\r");
            // The third argument is the escape byte, 0 for none. Registration order sets the
            // container index: double quote 0, single quote 1, @ 2, and later tests rely on these
            // numbers.
            lexer.addContainer("\"", "\"", '\\');
            lexer.addContainer("'", "'", 0);
            lexer.addContainer("@", "@", 0);
            return;
        }
        // The compiler's list has neither | nor the point. Because its point is an ordinary word
        // byte, 3.25 stays whole there without the join option, which only the expression set-up
        // turns on.
        const char* delimiters = setup == Compiler ? ",;+-*/%&^~()!=><{}[]" : ",;+-*/%&|^~()!=><{}[].";
        for (const char* d = delimiters; *d; ++d) lexer.addDelimiter(*d);
        lexer.addComment("//", "\n");
        lexer.addComment("/*", "*/");
        lexer.addContainer("\"", "\"", '\\');
        lexer.addContainer("'", "'", 0);
        lexer.addContainer("@", "@", 0);
        lexer.joinDecimalPoint = setup == Expression;
    }
    ~Fixture() {
        lexer.release();
        EXPECT_EQ(pool.liveCount, 0u);
    }

    std::string normalized(const char* source) {
        EXPECT_TRUE(lexer.load(source, false)) << source;
        // A missing text gets a marker of its own, so it cannot pass for the valid empty text that
        // an empty source gives.
        return lexer.text ? std::string(lexer.text, static_cast<size_t>(lexer.length)) : "<none>";
    }

    // Every token up to the end (or an error) as "type:text".
    std::vector<std::string> tokens(const char* source) {
        EXPECT_TRUE(lexer.load(source, false)) << source;
        std::vector<std::string> out;
        for (;;) {
            // An error token is recorded and then ends the list; the end token is not recorded. In
            // the expected lists 1 is whitespace, 2 a delimiter, 3 a container, 4 a line break and
            // 5 a word.
            int32_t type = lexer.next();
            if (type == TokenEnd) break;
            out.push_back(std::to_string(type) + ":" + lexer.token.text());
            if (type == TokenError) break;
        }
        return out;
    }
};

using Tokens = std::vector<std::string>;

TEST(LexerNormalize, CollapsesCommentsWhitespaceAndLines) {
    struct Case {
        User setup;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {Assembler, "  MOV R1 , 2 ; note\n\n", "MOV R1, 2\n"},
        {Assembler, "A\r\nB\r\n", "A\nB\n"},
        {Assembler, "A\rB", "A\nB"},
        {Assembler, "\n\n \t\nA", "A"},
        {Assembler, "A \t B", "A B"},
        {Assembler, "A  \t\nB", "A\nB"},
        {Assembler, "X ,Y", "X,Y"},
        {Assembler, "X,  Y", "X, Y"},
        {Assembler, "A ", "A "},
        {Assembler, "", ""},
        // Containers pass through untouched, comment markers and blank runs included.
        {Assembler, "S \"a  b ; c\"  x", "S \"a  b ; c\" x"},
        {Assembler, "S \"a\\\"b ;\" ; c\n", "S \"a\\\"b ;\"\n"},
        {Assembler, "S \"x\\\\\" ,Y", "S \"x\\\\\",Y"},
        {Assembler, "S \"a\tb\r\nc\"", "S \"a\tb\r\nc\""},
        {Assembler, "'a  b' , @61@", "'a  b', @61@"},
        // A comment ended by CR keeps its line break, as one ended by LF does.
        {Assembler, "A ; c\rB", "A\nB"},
        {Assembler, "A ; c\r\nB", "A\nB"},
        {Compiler, "A /* x\n y */ B", "A B"},
        {Compiler, "A/*x*/B", "AB"},
        {Compiler, "A // c\n// d\nB", "A\nB"},
        {Compiler, "X = 1 ;", "X= 1;"},
    };
    for (const Case& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(f.normalized(c.source), c.expected) << c.source;
    }
}

TEST(LexerNormalize, RefusesUnclosedCommentsAndContainers) {
    struct Case {
        User setup;
        const char* source;
    };
    // A line comment needs its line break, so one on an unfinished last line counts as unclosed.
    // In the fourth case the last quote is escaped and therefore does not close the string.
    const Case cases[] = {
        {Compiler, "A /* never closed"},
        {Assembler, "RET ; last line without a line break"},
        {Assembler, "S \"abc"},
        {Assembler, "S \"abc\\\""},
        {Assembler, "S @6162"},
    };
    for (const Case& c : cases) {
        Fixture f(c.setup);
        EXPECT_FALSE(f.lexer.load(c.source, true)) << c.source;
        // After a refused load the lexer must be in a state callers can still use: no text, an
        // empty line map, and next reporting the end.
        EXPECT_EQ(f.lexer.text, nullptr);
        EXPECT_EQ(f.lexer.lineMap.count, 0);
        EXPECT_EQ(f.lexer.next(), TokenEnd);
    }
}

TEST(LexerLineMap, NamesTheSourceLineOfEveryNormalizedLine) {
    struct Case {
        const char* source;
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        {"\n\nA\nB", {2, 3}},
        {"A\r\n\r\n\r\nB\n", {0, 3}},
        {"A /* one\ntwo */ B\n\nC", {0, 3}},
        {"\"a\nb\"\nC", {0, 1, 2}},
        {"// only a comment\n", {}},
    };
    for (const Case& c : cases) {
        Fixture f(Compiler);
        ASSERT_TRUE(f.lexer.load(c.source, true)) << c.source;
        std::vector<int32_t> lines;
        for (int32_t i = 0; i < f.lexer.lineMap.count; ++i) {
            lines.push_back(*f.lexer.lineMap.item<int32_t>(i));
        }
        EXPECT_EQ(lines, c.lines) << c.source;
    }
}

TEST(LexerLineMap, SourceLineOfAnErrorPosition) {
    Fixture f(Assembler);
    ASSERT_TRUE(f.lexer.load("; header\n\nMOV R1, 2\n  \nBAD X\nRET", true));
    ASSERT_EQ(std::string(f.lexer.text), "MOV R1, 2\nBAD X\nRET");
    // Read up to the word X and name its line.
    while (f.lexer.next() != TokenEnd && std::string(f.lexer.token.text()) != "X") {
    }
    EXPECT_EQ(f.lexer.sourceLine(f.lexer.position - 1), 4);
    EXPECT_EQ(f.lexer.sourceLine(0), 2);
    // The position at the very end of the text is valid too and names the last line.
    EXPECT_EQ(f.lexer.sourceLine(f.lexer.length), 5);

    ASSERT_TRUE(f.lexer.load("A\nB", false));
    // Loading with false builds no map, and nothing of the previous map may remain, so the answer
    // is -1.
    EXPECT_EQ(f.lexer.sourceLine(2), -1);
}

TEST(LexerTokens, SplitsTheNormalizedText) {
    struct Case {
        User setup;
        const char* source;
        Tokens expected;
    };
    // The join takes one point at most, and only if the whole run after it is digits: 1.2.3 gives
    // 1.2, a point and 3, while 3.25abc splits at the point because letters follow the 25. With
    // nothing after the point, as in 4., it stays a delimiter.
    const Case cases[] = {
        {Assembler, "mov r1, \"a B\"\nret",
         {"5:MOV", "1: ", "5:R1", "2:,", "1: ", "3:\"a B\"", "4:\n", "5:RET"}},
        {Assembler, "push 'x',@6F@", {"5:PUSH", "1: ", "3:'x'", "2:,", "3:@6F@"}},
        {Assembler, "s \"a\\\"b\"", {"5:S", "1: ", "3:\"a\\\"b\""}},
        {Compiler, "x=y\"q\"z", {"5:X", "2:=", "5:Y", "3:\"q\"", "5:Z"}},
        // Join decimal point: only a number word continues, and only over digits.
        {Expression, "3.25", {"5:3.25"}},
        {Expression, "3.x", {"5:3", "2:.", "5:X"}},
        {Expression, "a.b", {"5:A", "2:.", "5:B"}},
        {Expression, "-1.5+2.0", {"2:-", "5:1.5", "2:+", "5:2.0"}},
        {Expression, "3.25abc", {"5:3", "2:.", "5:25ABC"}},
        {Expression, "1.2.3", {"5:1.2", "2:.", "5:3"}},
        {Expression, "4.", {"5:4", "2:."}},
        {Compiler, "3.25", {"5:3.25"}},
    };
    for (const Case& c : cases) {
        Fixture f(c.setup);
        EXPECT_EQ(f.tokens(c.source), c.expected) << c.source;
    }
}

TEST(LexerTokens, WithoutJoinAPointSplitsNumbers) {
    Fixture f(Expression);
    f.lexer.joinDecimalPoint = false;
    // The point is a delimiter in this set-up, so without the join the same number comes out as
    // three tokens.
    EXPECT_EQ(f.tokens("3.25"), (Tokens{"5:3", "2:.", "5:25"}));
}

TEST(LexerTokens, CaseModesTouchOnlyWords) {
    // The quoted part must come back with its case unchanged in all three modes.
    const std::pair<int32_t, Tokens> cases[] = {
        {CaseKeep, {"5:MoV", "1: ", "3:\"aB\""}},
        {CaseLower, {"5:mov", "1: ", "3:\"aB\""}},
        {CaseUpper, {"5:MOV", "1: ", "3:\"aB\""}},
    };
    for (const auto& [mode, expected] : cases) {
        Fixture f(Assembler);
        f.lexer.caseMode = mode;
        EXPECT_EQ(f.tokens("MoV \"aB\""), expected) << mode;
    }
}

TEST(LexerTokens, IndicesAndTokenTextOfContainersAndDelimiters) {
    Fixture f(Assembler);
    // The byte still takes delimiter index 1 although no token will show it, so the colon below
    // gets index 2.
    f.lexer.addDelimiter(';');  // never seen: comments go first at load
    f.lexer.addDelimiter(':');
    ASSERT_TRUE(f.lexer.load("L: @6162@,'c',\"a\\\"b\"", false));
    DynString text;
    ASSERT_TRUE(text.init(&f.pool));
    struct Expect {
        int32_t type;
        int32_t index;  // delimiter or container index
        const char* stripped;
    };
    // Container text loses its markers but keeps its escapes, so the backslash in the last string
    // remains. The -1 entries are placeholders; an index is compared only for the token type it
    // belongs to.
    const Expect expected[] = {{TokenWord, -1, "L"},       {TokenDelimiter, 2, ":"},
                               {TokenWhitespace, -1, " "}, {TokenContainer, 2, "6162"},
                               {TokenDelimiter, 0, ","},   {TokenContainer, 1, "c"},
                               {TokenDelimiter, 0, ","},   {TokenContainer, 0, "a\\\"b"},
                               {TokenEnd, -1, ""}};
    for (const Expect& e : expected) {
        int32_t type = f.lexer.next();
        ASSERT_EQ(type, e.type) << e.stripped;
        if (type == TokenDelimiter) {
            EXPECT_EQ(f.lexer.delimiterIndex, e.index);
        }
        if (type == TokenContainer) {
            EXPECT_EQ(f.lexer.containerIndex, e.index);
        }
        ASSERT_TRUE(f.lexer.tokenText(text));
        EXPECT_STREQ(text.text(), e.stripped);
    }
    // Must come before the fixture's destructor, which expects no live blocks in the pool this
    // string came from.
    text.free();
}

TEST(LexerTokens, MultiByteMarkersAndAnUnclosedContainer) {
    Fixture f(Compiler);
    // Returns 3 because the set-up already holds containers 0 to 2. The single < is also a
    // delimiter here, so the result below shows that container openings are tried first.
    ASSERT_EQ(f.lexer.addContainer("<<", ">>", 0), 3);
    EXPECT_EQ(f.tokens("a<<b c>>d"), (Tokens{"5:A", "3:<<b c>>", "5:D"}));
    DynString text;
    ASSERT_TRUE(text.init(&f.pool));

    // A container registered after load is not closed in the text: an error token holding
    // what was read, and the end after it.
    Fixture g(Compiler);
    ASSERT_TRUE(g.lexer.load("x #abc", false));
    // Registered after load on purpose: load would have refused the unclosed text, so this is how
    // next gets to meet it.
    g.lexer.addContainer("#", "#", 0);
    EXPECT_EQ(g.lexer.next(), TokenWord);
    EXPECT_EQ(g.lexer.next(), TokenWhitespace);
    EXPECT_EQ(g.lexer.next(), TokenError);
    EXPECT_STREQ(g.lexer.token.text(), "#abc");
    EXPECT_EQ(g.lexer.next(), TokenEnd);
    text.free();
}

TEST(LexerTokens, RewindingThePositionReadsAgain) {
    Fixture f(Assembler);
    ASSERT_TRUE(f.lexer.load("A B", false));
    EXPECT_EQ(f.lexer.next(), TokenWord);
    int32_t saved = f.lexer.position;
    EXPECT_EQ(f.lexer.next(), TokenWhitespace);
    EXPECT_EQ(f.lexer.next(), TokenWord);
    EXPECT_EQ(f.lexer.next(), TokenEnd);
    // Position is all that has to be restored to read again, even after the end was reached.
    f.lexer.position = saved;
    EXPECT_EQ(f.lexer.next(), TokenWhitespace);
    EXPECT_EQ(f.lexer.next(), TokenWord);
    EXPECT_STREQ(f.lexer.token.text(), "B");
}

TEST(LexerConfig, TablesHoldThirtyTwoEntries) {
    Fixture f(Compiler);
    // The compiler set-up already uses 2 comments, 3 containers, 2 whitespace bytes.
    for (int i = 3; i < 32; ++i) EXPECT_EQ(f.lexer.addContainer("#", "#", 0), i);
    EXPECT_EQ(f.lexer.addContainer("#", "#", 0), -1);
    for (int i = 2; i < 32; ++i) EXPECT_EQ(f.lexer.addComment("#", "#"), i);
    EXPECT_EQ(f.lexer.addComment("#", "#"), -1);

    Fixture g(Assembler);
    // Markers hold at most seven bytes: eight are refused, seven are accepted below. An empty
    // opening marker is refused as well.
    EXPECT_EQ(g.lexer.addContainer("12345678", "x", 0), -1);
    EXPECT_EQ(g.lexer.addContainer("", "x", 0), -1);
    EXPECT_EQ(g.lexer.addComment("1234567", "7654321"), 2);
    // Unlike containers and comments, a whitespace or delimiter byte already present is not added
    // again.
    g.lexer.addWhitespace(' ');
    EXPECT_EQ(g.lexer.whitespaceCount, 2);
    g.lexer.addDelimiter(',');
    EXPECT_EQ(g.lexer.delimiterCount, 1);
    // The comma holds one slot, so 31 of the 40 bytes fit, 'A' to 'A' + 30. The rest are dropped
    // without a result to tell the caller.
    for (int i = 0; i < 40; ++i) g.lexer.addDelimiter(static_cast<char>('A' + i));
    EXPECT_EQ(g.lexer.delimiterCount, 32);
    EXPECT_TRUE(g.lexer.isDelimiter('A' + 30));
    EXPECT_FALSE(g.lexer.isDelimiter('A' + 31));
}

TEST(LexerMemory, ExhaustionFailsLoadAndLeavesNothing) {
    std::vector<uint8_t> region(512);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    Lexer lexer;
    ASSERT_TRUE(lexer.init(&pool));
    lexer.addWhitespace(' ');
    std::string big(1000, 'x');
    EXPECT_FALSE(lexer.load(big.c_str(), true));
    EXPECT_EQ(lexer.text, nullptr);
    // Many lines overflow the line map rather than the text.
    std::string lines;
    // The text alone fits the pool, as the load without a map shows. That last load also needs the
    // two failures before it to have given their memory back.
    for (int i = 0; i < 60; ++i) lines += "a\n";
    EXPECT_FALSE(lexer.load(lines.c_str(), true));
    EXPECT_TRUE(lexer.load(lines.c_str(), false));
    lexer.release();
    EXPECT_EQ(pool.liveCount, 0u);
}

}  // namespace
