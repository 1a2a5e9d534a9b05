// Where a failed compilation says it stopped: the source and line the user wrote, through the
// compile header, "#include", "#define" lines above and below, comments and blank lines, with
// the failing token where the compiler knows it. The error text itself is not touched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/build_pipeline.h"

namespace {

// Plain values that outlive the build: the tests read them after the job is released and the
// pool's region is freed, so nothing in here may point into the pool.
struct Located {
    bool built = false;
    CompileLocation location;
    std::string errorText;
};

// Builds one program in a fresh pool of 2 MiB (1 << 21 bytes). The extra sources are registered
// before the build so that an include can find them. The checks in here are EXPECT, because ASSERT
// needs a function that returns void.
Located buildProgram(const std::string& program, const std::vector<std::string>& extra = {}) {
    std::vector<uint8_t> region(1 << 21);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BuildJob job;
    EXPECT_TRUE(job.init(&pool));
    for (const std::string& source : extra) EXPECT_TRUE(job.addSource(source.c_str()));
    BytecodeImage image;
    image.init(&pool);
    Located result;
    result.built = buildContestProgram(job, program.c_str(), image);
    result.location = job.location;
    result.errorText = job.errorText;
    image.release();
    job.release();
    // Image and job both draw on the pool, so both are released before the count is read. Zero is
    // demanded after a failed build as well as after a good one.
    EXPECT_EQ(pool.liveCount, 0u);
    return result;
}

struct Case {
    const char* what;
    const char* program;
    // Counted from 1, the #name line being the first; blank lines, comments and directives count
    // too.
    int line;
    // Upper case even where the program has lower case: b in the source is expected as B.
    const char* token;  // the failing token, "" when none is named
    bool atLineEnd;
};

const Case kCases[] = {
    {"missing ; after a declaration, a #define above",
     "#name \"main\"\n#include \"stdlib.h\"\n\n#define LIMIT 10\n\nint main() {\n"
     "    int a = 1\n    int b = 2;\n    return a + b;\n}\n",
     7, "", true},
    {"missing ; after an if body",
     "#name \"main\"\n#include \"stdlib.h\"\nint main() {\n    int a;\n    a = 1;\n"
     "    if (a == 1)\n        a = 2\n    return a;\n}\n",
     7, "", true},
    {"undeclared name below a #define",
     "#name \"main\"\n#include \"stdlib.h\"\n#define STEP 2\nint main() {\n    int a;\n"
     "    a = STEP;\n    b = a + 1;\n    return a;\n}\n",
     7, "B", false},
    {"global without ; before a function using a macro",
     "#name \"main\"\n#include \"stdlib.h\"\n#define STEP 2\nint a = 1\nint f() {\n"
     "    return STEP;\n}\n",
     4, "", true},
    {"comments, blank lines and CR LF before the failure",
     "#name \"main\"\r\n// one\r\n/* two\r\n   three */\r\n\r\n#include \"stdlib.h\"\r\n"
     "int main() {\r\n    return nothere;\r\n}\r\n",
     8, "NOTHERE", false},
    {"#define lines between the failure and the top",
     "#name \"main\"\n#define A 1\n#define B 2\n#define C 3\n#include \"stdlib.h\"\n"
     "int main() {\n    int x;\n    x = A + B + C;\n    x = undefinedCall(x);\n    return x;\n}\n",
     9, "UNDEFINEDCALL", false},
    {"#define below the failure", "#name \"main\"\nint main() {\n    return q;\n}\n#define Q 1x\n",
     3, "1X", false},
    {"a stray word at the top level, far down the file",
     "#name \"main\"\n#include \"stdlib.h\"\nint a;\nint b;\nint c;\nint d;\n\n\nbanana\n", 9,
     "BANANA", false},
    {"unknown include", "#name \"main\"\n\n#include \"nothere.h\"\nint main() { return 0; }\n", 3,
     "", false},
    {"an if body and its else on two lines, then a failure further down",
     "#name \"main\"\nint main() {\n    int a;\n    if (a) a = 1;\n    else a = 2;\n"
     "    a = zz;\n}\n",
     6, "ZZ", false},
    {"missing ; before a closing brace",
     "#name \"main\"\nint main() {\n    int a;\n    a = 1\n}\nint g() { return 1; }\n", 4, "",
     true},
};

TEST(CompilerLocation, NamesTheUsersLine) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Located r = buildProgram(c.program);
        // ASSERT leaves the whole test, so a program that unexpectedly builds ends the table here.
        ASSERT_FALSE(r.built);
        EXPECT_STREQ(r.location.source, "main");
        EXPECT_EQ(r.location.line, c.line) << r.errorText;
        EXPECT_STREQ(r.location.token, c.token);
        EXPECT_EQ(r.location.atLineEnd, c.atLineEnd);
        // The error text keeps its own form: it ends with the termination line.
        EXPECT_NE(r.errorText.find("ERROR:Compile terminated.\n"), std::string::npos);
    }
}

// The line text is not a plain copy of the source: "    a = a + zz;" gives "a= a+ ", without the
// indent and the blanks before = and +, and it stops short of the failing token.
TEST(CompilerLocation, LineTextIsTheLineUpToTheToken) {
    Located r = buildProgram(
        "#name \"main\"\n#include \"stdlib.h\"\nint main() {\n    int a;\n    a = a + zz;\n}\n");
    ASSERT_FALSE(r.built);
    EXPECT_EQ(r.location.line, 5);
    EXPECT_STREQ(r.location.token, "ZZ");
    EXPECT_STREQ(r.location.lineText, "a= a+ ");
    EXPECT_STREQ(r.location.message, "Function error.");
}

TEST(CompilerLocation, FailureInAnIncludedSourceNamesThatSource) {
    Located r = buildProgram("#name \"main\"\n#include \"lib\"\nint main() { return 0; }\n",
                             {"#name \"lib\"\n\nint ok;\nint broken = ;\n"});
    ASSERT_FALSE(r.built);
    EXPECT_STREQ(r.location.source, "lib");
    EXPECT_EQ(r.location.line, 4);
}

TEST(CompilerLocation, NestedIncludesKeepTheLinesAfterThem) {
    Located r =
        buildProgram("#name \"main\"\n#include \"a\"\nint x;\n#include \"stdlib.h\"\nint y;\nfoo\n",
                     {"#name \"a\"\n#include \"b\"\nint fromA;\n", "#name \"b\"\nint fromB;\n"});
    ASSERT_FALSE(r.built);
    EXPECT_STREQ(r.location.source, "main");
    EXPECT_EQ(r.location.line, 6);
}

TEST(CompilerLocation, ByteOrderMarkIsPassedOver) {
    Located r = buildProgram(
        "\xEF\xBB\xBF#name \"main\"\n#include \"stdlib.h\"\n"
        "export int main() { return 1; }\n");
    EXPECT_TRUE(r.built) << r.errorText;
    r = buildProgram("\xEF\xBB\xBF#name \"main\"\nint main() {\n    return what;\n}\n");
    ASSERT_FALSE(r.built);
    EXPECT_EQ(r.location.line, 3);
}

TEST(CompilerLocation, SuccessLeavesNoLocation) {
    Located r = buildProgram("#name \"main\"\nint main() { return 0; }\n");
    EXPECT_TRUE(r.built);
    // Lines count from 1, so 0 cannot be mistaken for a real place.
    EXPECT_EQ(r.location.line, 0);
    EXPECT_STREQ(r.location.source, "");
}

}  // namespace
