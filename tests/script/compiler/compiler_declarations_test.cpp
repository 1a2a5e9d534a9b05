// Declarations: storage of globals, locals and parameters, structs, functions and the global
// initialisers, seen through the code that uses them.

#include <gtest/gtest.h>

#include <string>

#include "compiler_test_support.h"

namespace {

using DeclarationTest = CompilerTest;

// LOCAL[n] names the slot at BP-n, and slots are handed out from 1 in declaration order: A takes
// 1, B takes 2 to 5 and C takes 6, so the frame is 6 slots and POPN 6 must match SUB SP,6. Naming
// an array loads its address instead of a value. That is BP-5, the lowest address of B, so that
// adding an index moves upward through the elements.
TEST_F(DeclarationTest, LocalOffsetsAndFrameSize) {
    CompileResult r = compile("VOID T() { INT A, B[4], C; A; B; C; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The header and the boot function come first in the output, so the comparison starts at T's
    // own label and runs to the end of the text.
    EXPECT_EQ(r.output.substr(r.output.find("FUNCTION T:")),
              "FUNCTION T:\nPUSH BP\nMOV BP,SP\nSUB SP,6\n"
              ";A\nMOV R1,LOCAL[1]\n;B\nMOV R1,BP\nSUB R1,5\n;C\nMOV R1,LOCAL[6]\n"
              "_T_RET:\nPOPN 6\nPOP BP\nRET\n");
}

// Globals count upward from 0: A is 0, B is 1 to 4 and C is 5, which makes 6 slots. The address of
// B is therefore the constant 1, with no arithmetic on BP.
TEST_F(DeclarationTest, GlobalSlots) {
    CompileResult r = compile("INT A, B[4], C;\nVOID T() { A; B; C; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The newline and the dot of the next directive are compared too, so a longer number that
    // merely starts with 6 would not match.
    EXPECT_EQ(r.output.substr(0, 11), ".GLOBAL 6\n.");
    EXPECT_EQ(bodyOf(r.output, "T"), ";A\nMOV R1,GLOBAL[0]\n;B\nMOV R1,1\n;C\nMOV R1,GLOBAL[5]\n");
}

// Arguments are pushed last first, then the call pushes the return address and the prologue pushes
// BP. The saved BP is at BP+0 and the return address at BP+1, which leaves X at BP+2, written
// LOCAL[-2], and Y at LOCAL[-3]. Changing the prologue or the push order shifts these numbers.
TEST_F(DeclarationTest, ParametersSitBelowTheReturnAddress) {
    CompileResult r = compile("INT F(INT X, FLOAT Y) { INT L; X; Y; L; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bodyOf(r.output, "F"),
              ";X\nMOV R1,LOCAL[-2]\n;Y\nMOV R1,LOCAL[-3]\n;L\nMOV R1,LOCAL[1]\n");
}

// S, N, M, F and A hold slots 1 to 5. Only the STRING and the MEMORY get an implied assignment; N
// and F produce no code at all, so their slots are reserved without being written. The constant
// 1+2 is folded to 3 in the code, while the echoed comment keeps the source form.
TEST_F(DeclarationTest, LocalsWithoutInitialiserGetTheirEmptyValue) {
    CompileResult r = compile("VOID T() { STRING S; INT N; MEMORY M; FLOAT F; INT A = 1 + 2; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bodyOf(r.output, "T"),
              ";S=\"\"\nMOV R2,\"\"\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"
              ";M=@@\nMOV R2,@@\nMOV LOCAL[3],R2\nPUSH LOCAL[3]\nPOP R1\n"
              ";A=1+2\nMOV R2,3\nMOV LOCAL[5],R2\nPUSH LOCAL[5]\nPOP R1\n");
}

// An initialiser compiles like an ordinary assignment: value into R2, store, then push and pop of
// the result. Source order matters, because H reads GLOBAL[0] at run time and needs N to have been
// stored already. The line break inside M's initialiser shows up as a blank in the echoed comment.
TEST_F(DeclarationTest, GlobalInitialisersRunInTheBootFunction) {
    CompileResult r = compile("INT N = 2 * 3;\nINT M = 1 +\n 2;\nINT H = N;\nVOID F(INT N) { }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // N in H's initialiser is the global, not the parameter of the function declared last.
    EXPECT_EQ(bootOf(r.output),
              ";N=2*3 \nMOV R2,6\nMOV GLOBAL[0],R2\nPUSH GLOBAL[0]\nPOP R1\n"
              ";M=1+ 2 \nMOV R2,3\nMOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n"
              ";H=N \nMOV R2,GLOBAL[0]\nMOV GLOBAL[2],R2\nPUSH GLOBAL[2]\nPOP R1\n");
}

TEST_F(DeclarationTest, NamesAndRedefinitions) {
    EXPECT_TRUE(compile("INT A;\nVOID T() { INT A; A; }\n").ok);  // a local hides a global
    EXPECT_TRUE(compile("INT A_1:X, _B;\n").ok);
    EXPECT_TRUE(compile("INT VOID, CONTINUE, STRLEN;\n").ok);  // not reserved
    // The message is the last one in the error report; an empty string stands for a failure that
    // leaves only the termination line.
    struct Case {
        const char* program;
        const char* message;
    };
    // Parameters and locals of a function share one scope, so a local may not repeat a parameter
    // although it may hide a global. The array sizes include 4294967297, which is 2^32 + 1 and
    // would become 1 if cut to 32 bits, and a number too large for 64 bits; both must be refused
    // instead of wrapping to a plausible size.
    const Case cases[] = {
        {"INT A; INT A;\n", "variable redefined."},
        {"INT A; FLOAT A;\n", "variable redefined."},
        {"VOID T() { INT A; STRING A; }\n", "variable redefined."},
        {"VOID T(INT A) { INT A; }\n", "variable redefined."},
        {"INT A B;\n", "Invalid var token"},
        {"INT A, 5;\n", "Invalid var token"},
        {"INT A, IF;\n", "Invalid var token"},
        {"INT A[3;\n", "Invalid var token"},
        {"INT A[10A];\n", "Invalid var token"},
        {"INT A:\n", "Invalid var token"},
        {"INT A = 1 INT B;\n", "Unexpected opcode."},
        {"INT X[0];\n", "Invalid array"},
        {"INT X[-1];\n", "Invalid array"},
        {"INT X[N];\n", "Invalid array"},
        {"INT X[4294967297];\n", "Invalid array"},
        {"INT X[99999999999999999999];\n", "Invalid array"},
        {"INT *P[3];\n", ""},
        {"INT A = ;\n", "Error Expression."},
        {"INT A = 1);\n", "Error Expression."},
        {"INT A = (1;\n", "Error Expression."},
        {"INT A = 1", "Error Expression."},
        {"INT A = B;\n", "Function error."},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_EQ(lastMessage(r.error), c.message) << c.program << "\n" << r.error;
    }
}

// P takes 3 slots, so B needs 1 + 3 + 6 + 1 + 2 + 1 = 14. The array form given to S carries over
// to T in the same declaration, which is why T is treated as an array although it has no brackets.
TEST_F(DeclarationTest, StructLayout) {
    CompileResult r = compile(
        "STRUCT P { INT X, Y; FLOAT Z; };\n"
        "STRUCT B { INT K; P IN; P ARR[2]; P *PTR; STRING S[2], T; };\n"
        "B V;\nVOID T() { V.K; V.IN.Z; V.ARR; V.PTR; V.S; V.T; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // B: K 0, IN 1-3, ARR 4-9, PTR 10, S 11-12, T 13 (a carried array of one element).
    EXPECT_EQ(r.output.substr(0, 12), ".GLOBAL 14\n.");
    // Scalars and pointers load their contents, arrays load their address. V.IN.Z resolves at
    // compile time to 0 + 1 + 2 = 3, whereas V.T yields the number 11 + 2 = 13 and not the value
    // stored there.
    EXPECT_EQ(bodyOf(r.output, "T"),
              ";V.K\nMOV R1,GLOBAL[0]\n;V.IN.Z\nMOV R1,GLOBAL[3]\n;V.ARR\nMOV R1,4\n"
              ";V.PTR\nMOV R1,GLOBAL[10]\n;V.S\nMOV R1,11\n;V.T\nMOV R1,13\n");
}

// A star or an array size stays in force for the names after it in the same declaration and ends
// at the semicolon. A stands before the star and remains a plain struct.
TEST_F(DeclarationTest, StructVariablesCarryTheirForm) {
    CompileResult r = compile(
        "STRUCT P { INT X, Y; FLOAT Z; };\n"
        "P A, *Q, R;\nP S[2], U;\nVOID T() { A; Q; R; S; U; P L, M[2]; L; M; }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // A 0-2, Q 3, R 4 (a pointer, carried), S 5-10, U 11-13 (one element).
    EXPECT_EQ(r.output.substr(0, 12), ".GLOBAL 14\n.");
    // A struct variable loads its address just as an array does. In T, L fills slots 1 to 3 and M
    // fills 4 to 9, giving BP-3 and BP-9.
    EXPECT_EQ(bodyOf(r.output, "T"),
              ";A\nMOV R1,0\n;Q\nMOV R1,GLOBAL[3]\n;R\nMOV R1,GLOBAL[4]\n;S\nMOV R1,5\n"
              ";U\nMOV R1,11\n;L\nMOV R1,BP\nSUB R1,3\n;M\nMOV R1,BP\nSUB R1,9\n");
}

TEST_F(DeclarationTest, StructFailures) {
    const std::string p = "STRUCT P { INT X; };\n";
    struct Case {
        std::string program;
        const char* message;
    };
    // In "P *A, B[2]" the star carries over to B, which turns it into a refused array of pointers.
    // The wording of that refusal differs between a variable and a struct field, so the two cases
    // are not interchangeable.
    const Case cases[] = {
        {"STRUCT E { };\n", "Zero size of struct"},
        {"STRUCT E {\n\n};\n", "Zero size of struct"},
        {p + "P *A[2];\n", "Array of struct pointers is not support."},
        {p + "P *A, B[2];\n", "Array of struct pointers is not support."},
        {p + "P A = 1;\n", "\";\" is expected but not found."},
        {p + "P A, 5;\n", "Invalid struct name"},
        {p + "P A[0];\n", "Invalid array"},
        {p + "STRUCT S { P *A[2]; };\n", "Array of struct is not support."},
        {p + "STRUCT S { P A[2] B; };\n", "\";\" is expected but not found."},
        {p + "STRUCT S { P 5; };\n", "Invalid var token"},
        {"STRUCT S { INT A[2] = 1; };\n", "Initialize of array is not support."},
        {"STRUCT S { INT A[2] B; };\n", "\";\" is expected but not found."},
        {"STRUCT S { INT A = 1; };\n", "Invalid var token"},
        {"STRUCT S { INT 5; };\n", "Invalid var token"},
        {"STRUCT S { INT A[0]; };\n", "Invalid array"},
        {"STRUCT S { INT *A[2]; };\n", ""},
        {"STRUCT S { X Y; };\n", ""},
        {"STRUCT S { VOID Y; };\n", ""},
        {"STRUCT 5 { INT X; };\n", ""},
        {"STRUCT S { INT X; }\nINT A;\n", ""},
        {"STRUCT S { INT X;\n", ""},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_EQ(lastMessage(r.error), c.message) << c.program << "\n" << r.error;
    }
    // A second struct of one name is accepted; the first is the one found.
    CompileResult twice = compile("STRUCT S { INT X; };\nSTRUCT S { INT A, B; };\nS V;\n");
    // The two structs differ in size, so the slot count tells which one was used: 1 for the first
    // definition, 2 for the second.
    ASSERT_TRUE(twice.ok) << twice.error;
    EXPECT_EQ(twice.output.substr(0, 10), ".GLOBAL 1\n");
}

TEST_F(DeclarationTest, FunctionDeclarations) {
    const std::string p = "STRUCT P { INT X; };\nSTRUCT Q { INT Y; };\n";
    EXPECT_TRUE(compile("VOID G();\n").ok);
    EXPECT_TRUE(compile(p + "P *MAKE();\n").ok);
    // The pointers name different structs, yet prototype and definition are taken as compatible.
    // INT against FLOAT, in the table below, is not.
    EXPECT_TRUE(compile(p + "INT F(P *A);\nINT F(Q *B) { }\n").ok);
    // Only types and count have to agree between prototype and definition; the parameter names may
    // differ.
    EXPECT_TRUE(compile("INT F(INT A,\n INT B);\nINT F(INT C, INT D) { C; }\n").ok);
    // The closing bracket is left off on purpose, so the same text serves the accepted case with
    // 16 parameters, A0 to A15, and the refused one that appends A16.
    std::string sixteen = "INT F(";
    for (int i = 0; i < 16; ++i) sixteen += std::string(i ? ", " : "") + "INT A" + std::to_string(i);
    EXPECT_TRUE(compile(sixteen + ");\n").ok);
    EXPECT_TRUE(compile("INT " + std::string(47, 'N') + "();\n").ok);
    // 48 characters is the longest accepted function name; the table below refuses 49.
    EXPECT_TRUE(compile("INT " + std::string(48, 'N') + "();\n").ok);
    struct Case {
        std::string program;
        const char* message;
    };
    const Case cases[] = {
        {"VOID *G();\n", ""},
        {p + "P MAKE();\n", "Could not return a struct-type"},
        {p + "INT F(P A);\n", "Could not use a struct for parameter.consider use a struct pointer."},
        {"INT F(INT A);\nINT F(FLOAT A) { }\n", "Function parameters are not compatible"},
        {"INT F(INT A);\nINT F() { }\n", "Function redefined error."},
        {"INT F(VOID A);\n", ""},
        {"INT F(INT);\n", ""},
        {"INT F(INT A B);\n", ""},
        {"INT F(INT A\n", ""},
        {sixteen + ", INT A16);\n", ""},
        {"INT " + std::string(49, 'N') + "();\n", ""},
        {"HOST X F();\n", ""},
        {"HOST INT 5();\n", ""},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.program);
        EXPECT_FALSE(r.ok) << c.program;
        EXPECT_EQ(lastMessage(r.error), c.message) << c.program << "\n" << r.error;
    }
}

// F is first declared without EXPORT, and the later definition with EXPORT does not change that.
TEST_F(DeclarationTest, TheFirstDeclarationKeepsItsKind) {
    CompileResult r = compile("INT F();\nEXPORT INT F() { }\nHOST INT H(INT A);\nVOID T() { H(1); }\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The leading newline is needed because "EXPORT FUNCTION F:" also contains "FUNCTION F:".
    EXPECT_NE(r.output.find("\nFUNCTION F:\n"), std::string::npos);
    EXPECT_EQ(r.output.find("EXPORT FUNCTION F:"), std::string::npos);
    // The dollar sign marks a host call. The caller removes the argument it pushed, here one slot.
    EXPECT_NE(r.output.find("CALL $H\nPOPN 1\n"), std::string::npos);
}

}  // namespace
