// The compiler driver: output layout, "#RUNTIME", includes, defines, the top-level items and the
// error report.

#include <gtest/gtest.h>

#include <string>

#include "compiler_test_support.h"
#include "script/compiler/compile_header.h"

namespace {

using DriverTest = CompilerTest;

// Comparing the whole output fixes the order of the parts: three directives, the boot function,
// then the functions. NAME has no initialiser and is cleared with a single MOV, while COUNT goes
// through a full assignment. MAIN has no locals, so the prologue has no SUB SP and the epilogue no
// POPN. RETURN leaves its value in R1 and jumps to the shared exit label.
TEST_F(DriverTest, LayoutWithStringGlobalAndInitialisedInt) {
    CompileResult r = compile("STRING NAME;\nINT COUNT = 3;\nINT MAIN() { RETURN COUNT; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output,
              ".GLOBAL 2\n.STACK 256\n.THREAD 1\n"
              "EXPORT FUNCTION _BOOT:\n"
              "MOV GLOBAL[0],\"\"\n"
              ";COUNT=3 \nMOV R2,3\nMOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n"
              "RET\n"
              "FUNCTION MAIN:\nPUSH BP\nMOV BP,SP\n"
              ";RETURN (COUNT)\n;COUNT\nMOV R1,GLOBAL[1]\nJMP _MAIN_RET\n"
              "_MAIN_RET:\nPOP BP\nRET\n");
    EXPECT_EQ(r.error, "");
}

TEST_F(DriverTest, HeaderAndBootClears) {
    // Even an empty program gets a boot function, and the stack and thread directives fall back to
    // 256 and 1.
    EXPECT_EQ(compile("").output, ".GLOBAL 0\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION _BOOT:\nRET\n");
    // M is slot 0, S is 1 and 2, P is 3 and T is 4. Only the plain MEMORY and STRING globals are
    // cleared; the string array and the pointer get no code. The later stack value, 300, replaces
    // 1024 although it stands inside a function body, and the prototype produces nothing.
    CompileResult r = compile(
        "#runtime stack 1024\n#RUNTIME THREAD 2\nMEMORY M; STRING S[2]; INT *P; STRING T;\n"
        "EXPORT VOID RUN() { #RUNTIME STACK 300\n }\nINT PROTO(INT A);\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output,
              ".GLOBAL 5\n.STACK 300\n.THREAD 2\nEXPORT FUNCTION _BOOT:\n"
              "MOV GLOBAL[0],@@\nMOV GLOBAL[4],\"\"\nRET\n"
              "EXPORT FUNCTION RUN:\nPUSH BP\nMOV BP,SP\n_RUN_RET:\nPOP BP\nRET\n");
}

TEST_F(DriverTest, RuntimeLines) {
    struct Case {
        const char* program;
        bool ok;
    };
    // An unknown setting is accepted, but a line without any setting is not. STACK and THREAD need
    // one whole number followed by a newline, so a fraction, a second number or the end of the
    // source straight after the number stops the compilation.
    const Case cases[] = {
        {"#RUNTIME STACK 1024\n", true},   {"#RUNTIME OTHER\n", true},
        {"#RUNTIME STACK 1.5\n", false},   {"#RUNTIME STACK\n", false},
        {"#RUNTIME STACK 12 13\n", false}, {"#RUNTIME THREAD X\n", false},
        {"#RUNTIME STACK 64", false},      {"#RUNTIME\n", false},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_EQ(r.ok, c.ok) << c.program;
        // These failures add no message of their own, so the report holds just the termination
        // line.
        if (!c.ok) {
            EXPECT_EQ(lastMessage(r.error), "") << c.program;
        }
    }
}

// An include is expanded at the place where it stands, so declarations keep the order of the
// joined text. The directive may be indented, and an included source may end without a newline.
TEST_F(DriverTest, IncludesJoinSourcesAndNest) {
    CompileResult r = compileSources({"#name \"main\"\n#include \"a\"\nINT Z = B + A;\n",
                                      "#name \"a\"\nINT A;\n  #include \"b\"\nINT C;",
                                      "#name \"b\"\nINT B;"});
    // The slot numbers in the boot code prove the order of joining. For B+A the right operand is
    // loaded first, A from slot 0 into R2, then B from slot 1 into R1.
    ASSERT_TRUE(r.ok) << r.error;
    // A at slot 0, B (from the nested include) at 1, C at 2, Z at 3.
    EXPECT_EQ(bootOf(r.output),
              ";Z=B+A \nMOV R2,GLOBAL[0]\nMOV R1,GLOBAL[1]\nADD R1,R2\nPUSH R1\n"
              "POP R2\nMOV GLOBAL[3],R2\nPUSH GLOBAL[3]\nPOP R1\n");
}

TEST_F(DriverTest, CompileHeaderDeclaresTheHostFunctions) {
    CompileResult r = compileSources(
        {kCompileHeader, "#name \"main\"\n#include \"stdlib.h\"\nVOID MAIN() { MAP(MYX(), 2); }\n"});
    ASSERT_TRUE(r.ok) << r.error;
    // Arguments are evaluated from the last to the first, so 2 is pushed before MYX is called. MYX
    // takes no arguments and has no POPN after it; its result goes over the stack into R1 and is
    // pushed again as the first argument of MAP.
    EXPECT_EQ(bodyOf(r.output, "MAIN"),
              ";MAP(MYX(),2)\nMOV R1,2\nPUSH R1\nCALL $MYX\nPUSH R1\nPOP R1\nPUSH R1\n"
              "CALL $MAP\nPOPN 2\nPUSH R1\nPOP R1\n");
}

// A source can enter a compilation once. Including it twice, including itself and including the
// main source from a nested one all end in the same message, which also keeps include cycles from
// running forever.
TEST_F(DriverTest, IncludeFailures) {
    struct Case {
        std::vector<std::string> sources;
        const char* message;
    };
    const Case cases[] = {
        {{"#name \"main\"\n#include \"a\"\n#include \"a\"\n", "#name \"a\"\nINT A;"},
         "syntactic error: reduplicate included-name."},
        {{"#name \"main\"\n#include \"main\"\n"}, "syntactic error: reduplicate included-name."},
        {{"#name \"main\"\n#include \"a\"\n", "#name \"a\"\n#include \"main\"\n"},
         "syntactic error: reduplicate included-name."},
        {{"#name \"main\"\n#include \"nothing\"\n"}, "include error: source not found."},
        {{"#name \"main\"\n#include \"a\"", "#name \"a\"\nINT A;"},
         "syntactic error:include on last line without newline"},
        {{"#name \"main\"\n#include \"a\" INT B;\n", "#name \"a\"\nINT A;"},
         "syntactic error:new line expected but not found."},
        {{"#name \"main\"\n#include 'a'\n"}, "syntactic error: include \"name\" expected but not found."},
        {{"#name \"main\"\n#include a\n"}, "syntactic error:include-name expected but not found."},
        {{"#name \"main\"\n#include\n"}, "syntactic error:include-name expected but not found."},
        {{"#name \"main\"\nINT A = 'x;\n"}, "lexer error."},
    };
    for (const Case& c : cases) {
        CompileResult r = compileSources(c.sources);
        EXPECT_FALSE(r.ok) << c.sources[0];
        EXPECT_EQ(lastMessage(r.error), c.message) << c.sources[0] << "\n" << r.error;
        // A failed compilation hands back no partial output, even when earlier lines were valid.
        EXPECT_EQ(r.output, "") << c.sources[0];
    }
}

// LIMIT is used one line before its definition, so defines must be collected before the text is
// expanded. Names match without regard to case, as "limit" shows, and the blanks between name and
// value are skipped.
TEST_F(DriverTest, DefinesExpandEverywhereOutsideQuotes) {
    CompileResult r = compile(
        "INT A = LIMIT;\n#define LIMIT 10\nSTRING S = \"LIMIT\";\nINT B = limit;\n"
        "#define  M  @0aff@\nMEMORY K = M;\n#define X  5\nINT C = X;");
    ASSERT_TRUE(r.ok) << r.error;
    // The boot code holds several initialisers, so the checks search for the relevant fragment of
    // each and do not pin the rest.
    std::string boot = bootOf(r.output);
    EXPECT_NE(boot.find(";A=10 \nMOV R2,10\n"), std::string::npos) << boot;
    EXPECT_NE(boot.find("MOV R2,\"LIMIT\"\n"), std::string::npos) << boot;
    EXPECT_NE(boot.find(";B=10 \n"), std::string::npos) << boot;
    // Values are taken raw: the block keeps its lower-case digits.
    EXPECT_NE(boot.find("MOV R2,@0aff@\n"), std::string::npos) << boot;
    EXPECT_NE(boot.find(";C=5 \n"), std::string::npos) << boot;
}

// With no newline after it, the define's value ends at the end of the source. The directive itself
// must be gone from the expanded text, or it would be compiled as a statement.
TEST_F(DriverTest, DefineOnTheLastLineIsRecordedOnceAndRemoved) {
    CompileResult r = compile("INT A = N;\n#define N 7");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bootOf(r.output),
              ";A=7 \nMOV R2,7\nMOV GLOBAL[0],R2\nPUSH GLOBAL[0]\nPOP R1\n");
    // Nothing remains to compile once the define is removed, and that counts as success.
    EXPECT_TRUE(compile("#define N 7").ok);
}

TEST_F(DriverTest, DefineFailures) {
    // A missing or quoted name in a define gives the message that is also used for include names.
    EXPECT_EQ(lastMessage(compile("#define\n").error),
              "syntactic error:include-name expected but not found.");
    EXPECT_EQ(lastMessage(compile("#define 'x' 1\n").error),
              "syntactic error:include-name expected but not found.");
    // The name is followed directly by a newline here, so the blank that must separate it from a
    // value is missing.
    EXPECT_EQ(lastMessage(compile("#define X\nINT A;").error),
              "syntactic error:spacer expected but not found.");
}

TEST_F(DriverTest, TopLevelItemsAndTheirFailures) {
    struct Case {
        const char* program;
        const char* message;  // "" for the termination line only
    };
    // Functions, host declarations and structs belong at the top level and are refused inside a
    // body, while BREAK, CONTINUE, RETURN and IF are refused outside one. A surplus closing brace
    // after a complete function gives the same message as a brace standing alone.
    const Case cases[] = {
        {"A = 1;\n", "Invalid expression."},
        {"}\n", "Invalid expression."},
        {"ELSE\n", "Invalid expression."},
        {"HOST INT F() { }\n", "Could not implement host function."},
        {"BREAK;\n", "Could not matched  break to block."},
        {"CONTINUE;\n", "Could not matched  break to block."},
        {"RETURN 1;\n", ""},
        {"IF (1) {}\n", ""},
        {"VOID V;\n", ""},
        {"INT 5;\n", ""},
        {"STRUCT S;\n", ""},
        {"HOST A;\n", ""},
        {"EXPORT INT F() X\n", ""},
        {"INT F() { INT G() { } }\n", ""},
        {"INT F() { HOST INT G(); }\n", ""},
        {"INT F() { STRUCT S { INT X; }; }\n", ""},
        {"INT F() {\nINT A;\n", ""},
        {"INT F() { }\n}\n", "Invalid expression."},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_EQ(lastMessage(r.error), c.message) << c.program << "\n" << r.error;
    }
}

TEST_F(DriverTest, ErrorReportQuotesTheContextBeforeThePosition) {
    // The entry source is looked up by its name, so a set without "main" fails before any text is
    // read, and the report begins with an empty line in place of the quoted context.
    CompileResult missing = compileSources({"#name \"other\"\nINT A;"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "\nCode of name was not existed\nERROR:Compile terminated.\n");

    // The filler has to be longer than the 200-character window: ten lines of 8 characters and
    // thirty of 9 make 350, so the start of the text is cut off.
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += "INT V" + std::to_string(i) + ";\n";
    CompileResult r = compile(filler + "INT 9;\n");
    ASSERT_FALSE(r.ok);
    const std::string end = "\nERROR:Compile terminated.\n";
    // Stripping this fixed ending leaves the bare context only because the chosen failure adds no
    // message line.
    std::string context = r.error.substr(0, r.error.size() - end.size());
    EXPECT_EQ(context.size(), 199u);
    std::string text = filler + "INT 9";
    // The lexer stood right after "9": the context is the 200 characters before it, less one.
    EXPECT_EQ(context, text.substr(text.size() - 200, 199));

    // A text shorter than the window is quoted from its start. The position is after the second
    // semicolon, and dropping one character leaves "B" as the last one shown.
    CompileResult near = compile("INT A;\nB;\n");
    EXPECT_EQ(near.error, "INT A;\nB\nInvalid expression.\nERROR:Compile terminated.\n");
}

// The set remembers which sources were taken in, and this lasts beyond a compilation. Including
// "main" from a second program therefore counts as a repeated include, although "again" itself was
// added successfully.
TEST_F(DriverTest, SecondCompilationOverOneSetFails) {
    SourceSet set;
    ASSERT_TRUE(set.init(&pool));
    ASSERT_TRUE(set.addSource("#name \"main\"\nINT A;"));
    DynString out;
    out.pool = &pool;
    char error[kCompileErrorSize];
    EXPECT_TRUE(compileProgram(set, "main", out, error));
    EXPECT_STREQ(error, "");
    // The output is freed before the variable is used for the next compilation. Together with the
    // later free and the release of the set, this is what lets the live count of the pool reach
    // zero at the end.
    out.free();
    EXPECT_TRUE(set.addSource("#name \"again\"\n#include \"main\"\n"));
    EXPECT_FALSE(compileProgram(set, "again", out, error));
    EXPECT_NE(std::string(error).find("reduplicate"), std::string::npos);
    out.free();
    set.release();
    EXPECT_EQ(pool.liveCount, 0u);
}

}  // namespace
