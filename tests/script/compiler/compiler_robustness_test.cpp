// Hostile text: the server compiles whatever a client sends, inside a small pool. Every
// compilation must end in success or a clean failure, give back every block, leave the pool's
// callback as it was, and fail (instead of going on) when the pool runs dry at any point.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "script/compiler/compile_header.h"

namespace {

// At file scope because the pool takes a plain function pointer. The exhaustion test sets it back
// to zero before each size.
int callbackCalls = 0;
void countingCallback(void*, int32_t) { ++callbackCalls; }

// Has no #name line, so the caller puts one in front. Macros, nested structs, pointers,
// conversions and calls are all used, which gives a small pool many different places to run dry.
const char* const kProgram =
    "#include \"stdlib.h\"\n#define LIMIT 12\n#RUNTIME STACK 512\n"
    "STRUCT P { INT X, Y; FLOAT Z; STRING NAME; };\nSTRUCT W { P IN[2]; P *NEXT; INT K; };\n"
    "P TABLE[LIMIT]; W WORLD; STRING TITLE = \"Ortivex \" + \"bot\"; MEMORY BLOCK = @00ff10@;\n"
    "INT STEPS = LIMIT * 2 + 1; FLOAT RATE = 1.5 / 4;\n"
    "INT SUM(INT A, INT B) { INT C; C = A + B * 2; RETURN C; }\n"
    "FLOAT SCALE(FLOAT V, INT *N) { N[0]++; RETURN V * *N; }\n"
    "EXPORT INT MAIN() { INT I; STRING S; I = SUM(MYX(), MAP(1, 2)); TABLE[I].Y = I << 2;\n"
    "  WORLD.IN[1].Z = SCALE(2.5, &I); S = TITLE + STRING(I); S[0] = 'o';\n"
    "  WORLD.NEXT = TABLE; WORLD.NEXT[3].NAME = S; BLOCK[1] = STRLEN(S) + MEMLEN(BLOCK);\n"
    "  RETURN TABLE[I].Y + WORLD.K; }\n";

struct Outcome {
    // False when the pool could not even take the sources, in which case compileProgram was never
    // called and the other fields are unset.
    bool registered = false;
    bool ok = false;
    std::string output;
    std::string error;
};

// Compiles the program with the compile header in a pool of the given size.
Outcome compileIn(uint32_t poolSize, const std::string& program) {
    std::vector<uint8_t> region(poolSize);
    MemoryPool pool;
    pool.create(region.data(), poolSize);
    // Installed before anything is allocated, so that running dry while the sources are registered
    // is counted too.
    pool.outOfMemory = countingCallback;
    Outcome outcome;
    SourceSet set;
    DynString output;
    output.pool = &pool;
    if (set.init(&pool) && set.addSource(kCompileHeader) && set.addSource(program.c_str())) {
        outcome.registered = true;
        char error[kCompileErrorSize];
        outcome.ok = compileProgram(set, "main", output, error);
        // Copied into a std::string because the pool's text is given back before the outcome is
        // returned.
        outcome.output = output.text();
        outcome.error = error;
        EXPECT_LT(outcome.error.size(), static_cast<size_t>(kCompileErrorSize));
    }
    output.free();
    set.release();
    EXPECT_EQ(pool.liveCount, 0u) << "blocks left behind in a pool of " << poolSize;
    EXPECT_EQ(pool.outOfMemory, countingCallback);
    EXPECT_EQ(pool.userData, nullptr);
    return outcome;
}

TEST(CompilerRobustness, ExhaustionAtAnyPointFailsCleanly) {
    const std::string program = std::string("#name \"main\"\n") + kProgram;
    Outcome reference = compileIn(1 << 20, program);
    ASSERT_TRUE(reference.ok) << reference.error;
    int failures = 0;
    int successes = 0;
    // 920 pool sizes, from 2048 to 163792 bytes; the small step moves the point of exhaustion a
    // little each time.
    for (uint32_t size = 2048; size < 160 * 1024; size += 176) {
        callbackCalls = 0;
        Outcome o = compileIn(size, program);
        if (!o.registered) continue;
        if (o.ok) {
            ++successes;
            // A tight pool may fail but may not shorten the result: a success has to match the
            // output of the 1 MiB pool exactly.
            EXPECT_EQ(o.output, reference.output) << "pool of " << size;
        } else {
            ++failures;
            EXPECT_EQ(CompilerTest::lastMessage(o.error), "memory error.") << size << "\n"
                                                                          << o.error;
            EXPECT_GT(callbackCalls, 0) << "the pool's own callback still hears of it";
        }
    }
    // Both counts are needed, or the loop could pass without having met exhaustion, or without a
    // single success.
    EXPECT_GT(failures, 10);
    EXPECT_GT(successes, 10);
}

TEST(CompilerRobustness, RandomTextEndsCleanly) {
    const char* const words[] = {
        "INT", "FLOAT", "STRING", "MEMORY", "VOID", "STRUCT", "HOST", "EXPORT", "IF", "ELSE",
        "RETURN", "BREAK", "INT(", "STRLEN(", "A", "B", "P", "F", "S", "X", "Y", "0", "1", "2.5",
        "0X1F", "0XZ", "'A'", "'AB'", "\"t\"", "@0a@", "+", "-", "*", "/", "%", "&", "|", "^",
        "~", "!", "<", ">", "=", ".", "->", ",", ";", "(", ")", "[", "]", "{", "}", "\n", " ",
        "#include \"lib\"\n", "#define A 5\n", "#define B\n", "#RUNTIME STACK 9\n", "++", "--",
        "STRUCT P { INT X; P *N; };\n", "INT F(INT A, FLOAT B)", "P *Q;", "A[1]", "Q->X",
        "F(1, 2)", "\"unclosed", "//", "/*", "*/", "\t", "\r\n", "#name \"main\"\n", "_ASM",
        "99999999999", "-2147483648", "[0]", "((", "))", "S[0]='x';", "STRING S = \"a\" + 1;"};
    // The fixed seed and the plain % give the same programs on every platform, since the standard
    // fixes the sequence of mt19937 but not the results of its distributions.
    std::mt19937 random(20240613);
    std::vector<uint8_t> region(512 * 1024);
    MemoryPool pool;
    for (int round = 0; round < 3000; ++round) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        std::string program = "#name \"main\"\n";
        const int length = static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) {
            program += words[random() % std::size(words)];
            // A blank follows about one word in three; the others run together, so that INT and A
            // can become INTA.
            if (random() % 3 == 0) program += ' ';
        }
        SourceSet set;
        ASSERT_TRUE(set.init(&pool));
        // Gives the #include "lib" among the words a source to find.
        set.addSource("#name \"lib\"\nINT LIBRARY; STRUCT L { INT V; };\nINT G(INT A);");
        // A program that is turned away here is not compiled; the set is still released before the
        // pool is created anew.
        if (!set.addSource(program.c_str())) {
            set.release();
            continue;
        }
        DynString output;
        output.pool = &pool;
        char error[kCompileErrorSize];
        bool ok = compileProgram(set, "main", output, error);
        std::string text = error;
        if (ok) {
            EXPECT_EQ(text, "") << program;
            EXPECT_EQ(std::string(output.text()).rfind(".GLOBAL ", 0), 0u) << program;
        } else {
            // 26 is the length of the termination line, its line feed included.
            EXPECT_GE(text.size(), 26u) << program;
            EXPECT_EQ(text.substr(text.size() - 26), "ERROR:Compile terminated.\n") << program;
        }
        output.free();
        set.release();
        // ASSERT stops at the first round that leaves a block behind and prints the program that
        // did it.
        ASSERT_EQ(pool.liveCount, 0u) << program;
    }
}

TEST(CompilerRobustness, LargeAndDeepInputStaysBounded) {
    // Far more text than the pool can hold in tokens fails as exhausted memory.
    std::string sum = "#name \"main\"\nINT A = 1";
    // The text grows to about 120000 characters, which the 512 KiB pool can hold, as the ASSERT on
    // registered confirms; it is compiling it that exhausts the pool.
    for (int i = 0; i < 60000; ++i) sum += "+1";
    sum += ";\n";
    Outcome big = compileIn(512 * 1024, sum);
    ASSERT_TRUE(big.registered);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(CompilerTest::lastMessage(big.error), "memory error.");

    // A macro used many times grows the text until the pool says no.
    std::string macro = "#name \"main\"\n#define W " + std::string(4000, 'X') + "\nINT ";
    // The source stays near 8000 characters, but 2000 uses of a 4000 character macro would expand
    // to 8 million, far beyond the pool.
    for (int i = 0; i < 2000; ++i) macro += "W,";
    macro += "Z;\n";
    Outcome grown = compileIn(512 * 1024, macro);
    ASSERT_TRUE(grown.registered);
    EXPECT_FALSE(grown.ok);

    std::string brackets = "#name \"main\"\nINT A = " + std::string(8000, '[') + "1;\n";
    Outcome deep = compileIn(512 * 1024, brackets);
    EXPECT_FALSE(deep.ok);

    // B would need 2 * 16777215 = 33554430 cells. The program must be refused for its array size
    // and not end as a memory error.
    std::string sizes = "#name \"main\"\nSTRUCT A { INT X[16777215]; };\nSTRUCT B { A Y[2]; };\n";
    Outcome huge = compileIn(512 * 1024, sizes);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(CompilerTest::lastMessage(huge.error), "Invalid array");
}

}  // namespace
