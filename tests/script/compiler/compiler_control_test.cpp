// The control statements and function bodies: emitted texts byte for byte, the failures with
// their messages, and whole programs built and run by the machine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/peephole_optimizer.h"
#include "script/machine/virtual_machine.h"

namespace {

// Only the lines that are not comments: the shape of the code.
std::string codeLines(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Only a semicolon in the first column marks a comment. Empty lines are dropped too, and
        // each kept line gets its newline back, even a last line that had none.
        if (!line.empty() && line[0] != ';') out += line + "\n";
        at = end + 1;
    }
    return out;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ControlTest : public CompilerTest {
protected:
    // Wraps the statements in VOID T() after the global declarations. A failed compilation comes
    // back as "<failed: message>", so a comparison with expected code fails and shows the
    // compiler's last message.
    std::string body(const std::string& declarations, const std::string& statements) {
        CompileResult r = compile(declarations + "\nVOID T() {\n" + statements + "\n}\n");
        if (!r.ok) return "<failed: " + lastMessage(r.error) + ">";
        return codeLines(bodyOf(r.output, "T"));
    }
};

// A and B are GLOBAL[0] and GLOBAL[1]. A zero condition jumps to _IF_0, where the ELSE part
// starts; the IF part ends by jumping over it to _ELSE_1. Each assignment also leaves its value in
// R1 through PUSH and POP, which stay because no optimiser runs here.
TEST_F(ControlTest, IfElseWithSingleStatements) {
    EXPECT_EQ(body("INT A, B;", "IF (A) B = 1; ELSE B = 2;"),
              "MOV R1,GLOBAL[0]\n"
              "JE R1,0,_IF_0\n"
              "MOV R2,1\nMOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n"
              "JMP _ELSE_1\n"
              "_IF_0:\n"
              "MOV R2,2\nMOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n"
              "_ELSE_1:\n");
}

// Labels share one counter: the first IF uses 0 and 1, the second 2, and the WHILE starts at 4, so
// an IF takes two numbers even without an ELSE.
TEST_F(ControlTest, ElseAcrossLineBreaksAndLabelNumbering) {
    const std::string code = body("INT A, B;",
                                  "IF (A) {\n B = 1;\n}\nELSE\n{\n B = 2;\n}\n"
                                  "IF (B) A = 3;\nWHILE (A) A = A - 1;");
    EXPECT_NE(code.find("JMP _ELSE_1\n_IF_0:\n"), std::string::npos) << code;
    EXPECT_NE(code.find("_ELSE_1:\n"), std::string::npos);
    EXPECT_NE(code.find("JE R1,0,_IF_2\n"), std::string::npos);
    EXPECT_NE(code.find("_IF_2:\n_WHILE_4:\n"), std::string::npos);
    EXPECT_NE(code.find("JE R1,0,_WHILE_5\n"), std::string::npos);
    EXPECT_NE(code.find("JMP _WHILE_4\n_WHILE_5:\n"), std::string::npos);
}

TEST_F(ControlTest, WhileClosesAfterItsSingleStatement) {
    const std::string code = body("INT I, K;", "WHILE (I < 10) I++;\nK = 1;");
    const size_t close = code.find("JMP _WHILE_0\n_WHILE_1:\n");
    ASSERT_NE(close, std::string::npos) << code;
    EXPECT_GT(code.find("MOV GLOBAL[1]"), close);  // K = 1 comes after the loop
}

// The first jump goes to the test at _FOR_1 and so skips the addition at _FOR_0 on entry: the body
// first sees I = 0, not 1. After the body, the jump back to _FOR_0 adds and then tests.
TEST_F(ControlTest, ForPutsTheAdditionBeforeTheTest) {
    const std::string code = body("INT I, S;", "FOR (I = 0; I < 3; I++) { S = S + I; }");
    const size_t init = code.find("MOV GLOBAL[0],R2");
    const size_t jump = code.find("JMP _FOR_1\n_FOR_0:\n");
    // Each search starts at the piece found before it, which checks the order as well. A missing
    // piece gives npos, and a search from npos finds nothing, so the miss carries on to close.
    const size_t addition = code.find("ADD GLOBAL[0],1", jump);
    const size_t test = code.find("_FOR_1:\n", addition);
    const size_t exit = code.find("JE R1,0,_FOR_2\n", test);
    const size_t close = code.find("JMP _FOR_0\n_FOR_2:\n", exit);
    EXPECT_LT(init, jump);
    EXPECT_NE(addition, std::string::npos) << code;
    EXPECT_NE(test, std::string::npos);
    EXPECT_NE(exit, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    // The first assignment and the addition may be left out; the test may not, as the first row of
    // the failure table shows.
    EXPECT_EQ(body("INT I;", "FOR (; I < 3; ) I++;").find("<failed"), std::string::npos);
}

TEST_F(ControlTest, SwitchShape) {
    const std::string code = body("INT K, X;",
                                  "SWITCH (K) {\n CASE (1; 2) { X = 1; BREAK; }\n"
                                  " CASE (3) { X = 2; }\n}");
    // The switch value stays on the stack while the cases are tested. BREAK jumps to _COMPARE_0,
    // where POP R1 removes it, so BREAK needs no clean-up of its own.
    EXPECT_EQ(countOf(code, "_COMPARE_0:\n"), 1u) << code;
    EXPECT_EQ(countOf(code, "JMP _COMPARE_0\n"), 1u);
    EXPECT_EQ(countOf(code, "_WITH_1:\n"), 1u);
    EXPECT_EQ(countOf(code, "_WITH_2:\n"), 1u);
    // Each CASE clears R3, reads the switch value back into R2 and ORs one comparison per listed
    // value into R3: two cases, and 2 + 1 = 3 comparisons.
    EXPECT_EQ(countOf(code, "MOV R3,0\nMOV R2,GLOBAL[SP]\n"), 2u);
    EXPECT_EQ(countOf(code, "LGE R1,R1,R2\nOR R3,R1\n"), 3u);
    EXPECT_NE(code.find("_COMPARE_0:\nPOP R1\n"), std::string::npos);
}

// Parameters have negative LOCAL indexes with the last at -2, and locals count up from 1: A is
// LOCAL[-3], B LOCAL[-2] and C LOCAL[1]. SUB SP,1 reserves C's cell, and POPN 1 must give it back
// before the saved BP can be popped.
TEST_F(ControlTest, FunctionPrologueAndEpilogue) {
    CompileResult r = compile("INT ADD(INT A, INT B) { INT C; C = A + B; RETURN C; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string code = codeLines(r.output.substr(r.output.find("FUNCTION ADD:")));
    EXPECT_EQ(code,
              "FUNCTION ADD:\nPUSH BP\nMOV BP,SP\nSUB SP,1\n"
              "MOV R2,LOCAL[-3]\nMOV R1,LOCAL[-2]\nADD R1,R2\nPUSH R1\nPOP R2\n"
              "MOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"
              "MOV R1,LOCAL[1]\nJMP _ADD_RET\n"
              "_ADD_RET:\nPOPN 1\nPOP BP\nRET\n");
    // Without locals there is neither SUB SP nor POPN. This text does not pass through codeLines,
    // so the ;RETURN comment line is part of what is expected.
    CompileResult bare = compile("EXPORT VOID F() { RETURN; }\n");
    ASSERT_TRUE(bare.ok);
    EXPECT_NE(bare.output.find("EXPORT FUNCTION F:\nPUSH BP\nMOV BP,SP\n;RETURN ()\nJMP _F_RET\n"
                               "_F_RET:\nPOP BP\nRET\n"),
              std::string::npos)
        << bare.output;
}

TEST_F(ControlTest, ReturnConversionsAndSwitchValues) {
    CompileResult r = compile("INT F() { RETURN 2.5; }\n");
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.output.find("INT R1\nJMP _F_RET\n"), std::string::npos) << r.output;
    // A RETURN inside switches drops their pending values before the epilogue.
    CompileResult s = compile(
        "INT G(INT K) { SWITCH (K) { CASE (1) { SWITCH (K) { CASE (1) { RETURN 5; } } } }"
        " RETURN 0; }\n");
    // The two open switches hold one value each on the stack, hence POPN 2; without it the
    // epilogue would pop a switch value into BP. RETURN 0 stands outside them and drops nothing.
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_NE(s.output.find("POPN 2\nJMP _G_RET\n"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("MOV R1,0\nJMP _G_RET\n"), std::string::npos);
}

TEST_F(ControlTest, AssignmentAfterOptimisation) {
    CompileResult r = compile("VOID T() { INT A; A = 5; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    DynString text;
    ASSERT_TRUE(text.init(&pool));
    ASSERT_TRUE(text.set(r.output.c_str()));
    ASSERT_TRUE(optimizeAssembly(text));
    // Unoptimised, an assignment takes four lines, by way of R2 and a PUSH and POP. Two remain,
    // and R1 must still receive the assigned value.
    EXPECT_EQ(codeLines(bodyOf(text.text(), "T")), "MOV LOCAL[1],5\nMOV R1,LOCAL[1]\n");
    text.free();
}

TEST_F(ControlTest, InlineAssemblySubstitutesVariables) {
    // X is the second local and G the first global, so they become LOCAL[2] and GLOBAL[0]; the
    // register name R1 is left as written.
    CompileResult r = compile("INT G;\nVOID T() { INT A; INT X; _ASM { MOV R1,X\nADD G,1 } }\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.output.find("MOV R1,LOCAL[2]\nADD GLOBAL[0],1\n"), std::string::npos)
        << r.output;
}

TEST_F(ControlTest, FailuresAndTheirMessages) {
    struct Case {
        const char* program;
        const char* message;  // "" for the termination report alone
    };
    // CONTINUE in a SWITCH without a loop around it gets the same message as a stray BREAK. A name
    // cannot be declared again in an inner block while the outer one is still in scope, and a CASE
    // list cannot run over a line break.
    const Case cases[] = {
        {"VOID T() { INT I; FOR (I = 0; ; I++) I = 1; }", ""},
        {"STRING S; VOID T() { IF (S) S = \"A\"; }", ""},
        {"VOID T() { CASE (1) { } }", ""},
        {"INT K, X; VOID T() { SWITCH (K) X = 1; }", "expression in useless compared."},
        {"VOID T() { BREAK; }", "Could not matched  break to block."},
        {"INT K; VOID T() { SWITCH (K) { CASE (1) { CONTINUE; } } }",
         "Could not matched  break to block."},
        {"INT F() { RETURN; }", "Return-type not matched."},
        {"STRING F() { RETURN 1; }", "Return-type not matched."},
        {"INT K; VOID T() { SWITCH (K) { CASE (\"A\") { } } }", "Invalid operand-type."},
        {"VOID T() { INT A; } }", "Invalid expression."},
        {"VOID T() { INT A; ", ""},
        {"INT A; VOID T() { ELSE A = 1; }", "Function error."},
        {"VOID T() { IF 1 { } }", ""},
        {"VOID T() { INT A; IF (1) { INT A; } }", "variable redefined."},
        {"INT K; VOID T() { SWITCH (K) { CASE (1\n) { } } }", ""},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_EQ(lastMessage(r.error), c.message) << c.program << "\n" << r.error;
    }
    // A bracket that closes more than was opened in a CASE list fails without any text.
    CompileResult r = compile("INT K; VOID T() { SWITCH (K) { CASE (1]) { } } }");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "");
    // A string switch value compares with string literals.
    EXPECT_TRUE(compile("STRING S; INT X; VOID T() { IF (S == \"A\") X = 1; "
                        "SWITCH (S) { CASE (\"A\"; \"B\") { X = 2; } } }")
                    .ok);
}

// Whole programs: built with the contestant pipeline, run from MAIN; R1 holds the result.
class ProgramRunTest : public ::testing::Test {
protected:
    std::vector<uint8_t> buildRegion = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> machineRegion = std::vector<uint8_t>(1 << 21);
    MemoryPool buildPool, machinePool;

    int32_t runMain(const std::string& source, bool optimize) {
        buildPool.create(buildRegion.data(), static_cast<uint32_t>(buildRegion.size()));
        machinePool.create(machineRegion.data(), static_cast<uint32_t>(machineRegion.size()));
        BuildJob job;
        EXPECT_TRUE(job.init(&buildPool));
        job.optimize = optimize;
        BytecodeImage image;
        image.init(&buildPool);
        // The build requires a program named "main", so the sources in the table leave this line
        // out.
        const std::string program = "#name \"main\"\n" + source;
        if (!buildContestProgram(job, program.c_str(), image)) {
            ADD_FAILURE() << job.errorText << job.assemblyError.reason;
            job.release();
            return INT32_MIN;
        }
        VirtualMachine machine;
        EXPECT_TRUE(machine.load(&machinePool, image.data(), image.size()));
        EXPECT_TRUE(machine.boot(1000000));
        EXPECT_TRUE(machine.start(0, "MAIN"));
        int32_t code = machine.run(10000000);
        // r1 refers to a register inside the machine, so its value is copied into result before
        // the machine is released.
        const ValueCell& r1 = machine.threads[0].registers[1];
        // INT32_MIN + 1 marks an R1 that is no integer and INT32_MIN a failed build; no expected
        // result has either value.
        int32_t result = r1.isInteger() ? r1.i : INT32_MIN + 1;
        EXPECT_EQ(code, 2) << "run result";
        machine.release();
        image.release();
        job.release();
        return result;
    }
};

TEST_F(ProgramRunTest, ProgramsComputeWhatTheSourceSays) {
    struct Case {
        const char* name;
        const char* source;
        int32_t expected;
    };
    // Some results traced: break and continue adds the even numbers 0 to 10, giving 30, and stops
    // at 12. The nested loops give 4 * 10 + 12 * 1 = 52. The structs sum to 0 + 11 + 22 = 33, and
    // V becomes 6 through R, giving 3306. The string case is 400 + 30 + 3 + 0. In the switch, K =
    // 0 adds 1, K = 1 adds 1 and then 10 because it also matches the next CASE, K = 2 adds 10 and
    // K = 3 adds 100, giving 122.
    const Case cases[] = {
        {"recursion",
         "INT FIB(INT N) { IF (N < 2) RETURN N; RETURN FIB(N - 1) + FIB(N - 2); }\n"
         "EXPORT INT MAIN() { RETURN FIB(15); }",
         610},
        {"arrays and loops",
         "INT A[10];\nEXPORT INT MAIN() { INT I; INT S; S = 0;\n"
         " FOR (I = 0; I < 10; I++) A[I] = I * I;\n"
         " I = 0; WHILE (I < 10) { S = S + A[I]; I = I + 1; }\n RETURN S; }",
         285},
        {"break and continue",
         "EXPORT INT MAIN() { INT I; INT S; S = 0;\n"
         " FOR (I = 0; I < 100; I++) { IF (I % 2) CONTINUE; IF (I > 10) BREAK; S = S + I; }\n"
         " RETURN S; }",
         30},
        {"nested single-statement bodies",
         "EXPORT INT MAIN() { INT I; INT J; INT S; S = 0;\n"
         " FOR (I = 0; I < 4; I++) FOR (J = 0; J < 4; J++) IF (I == J) S = S + 10; ELSE S = S + 1;\n"
         " RETURN S; }",
         52},
        {"structs and pointers",
         "STRUCT P { INT X, Y; };\nP PS[3];\n"
         "INT SUM(P *Q) { RETURN Q->X + Q->Y; }\n"
         "EXPORT INT MAIN() { INT I; INT S; INT *R; INT V; S = 0;\n"
         " FOR (I = 0; I < 3; I++) { PS[I].X = I; PS[I].Y = 10 * I; }\n"
         " FOR (I = 0; I < 3; I++) S = S + SUM(&PS[I]);\n"
         " V = 5; R = &V; *R = *R + 1; RETURN S * 100 + V; }",
         3306},
        {"strings and memory",
         "EXPORT INT MAIN() { STRING S; MEMORY M; S = \"ab\"; S = S + \"cd\"; M = @010203@;\n"
         " RETURN STRLEN(S) * 100 + MEMLEN(M) * 10 + M[2] + S[0] - 'a'; }",
         433},
        {"switch with fall-through into the next case's tests",
         "EXPORT INT MAIN() { INT K; INT S; S = 0;\n"
         " FOR (K = 0; K < 4; K++) { SWITCH (K) {\n"
         "  CASE (0; 1) { S = S + 1; }\n  CASE (1; 2) { S = S + 10; BREAK; }\n"
         "  CASE (3) { S = S + 100; } } }\n RETURN S; }",
         122},
        {"locals of a closed block are dropped and their cells reused",
         "EXPORT INT MAIN() { INT A; IF (1) { INT B; B = 2; A = B; } INT B; B = 5; "
         "RETURN A + B; }",
         7},
        {"return from inside a switch inside a loop",
         "INT PICK(INT K) { WHILE (1) { SWITCH (K) { CASE (7) { RETURN 70; } } RETURN 1; } "
         "RETURN 2; }\n"
         "EXPORT INT MAIN() { INT A; A = PICK(7); RETURN A + PICK(3); }",
         71},
    };
    for (const Case& c : cases) {
        // Both forms must give the same result, which shows that the optimiser changes the code
        // but not what these programs compute.
        for (bool optimize : {false, true}) {
            EXPECT_EQ(runMain(c.source, optimize), c.expected)
                << c.name << (optimize ? " (optimised)" : "");
        }
    }
}

}  // namespace
