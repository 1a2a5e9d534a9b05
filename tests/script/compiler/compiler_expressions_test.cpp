// Expressions: the tokenizer, the evaluator, operand loads and calls, through whole emitted code.

#include <gtest/gtest.h>

#include <string>

#include "compiler_test_support.h"

namespace {

using ExpressionTest = CompilerTest;

TEST_F(ExpressionTest, WorkedExamples) {
    struct Case {
        // Placed at global level, so variables declared here are addressed as GLOBAL slots.
        const char* declarations;
        // May begin with local declarations; the expected code covers only the last statement,
        // given without its semicolon.
        const char* statement;
        const char* code;
    };
    // Slot numbers follow from the declarations. With PAD in 0 to 4, Q starts at 5 and Q.X is
    // GLOBAL[7]. As a local after three integers Q fills slots 4 to 6, and since members run
    // toward higher addresses its last one, X, is LOCAL[4]. Computed addresses, even of locals,
    // are used through GLOBAL[R1]. "A<-B" is read as A less than minus B. A line break in a string
    // becomes an escape in the code but a blank in the echoed comment.
    const Case cases[] = {
        {"", "INT A, B;\nA=B+2",
         ";A=B+2\nMOV R2,2\nMOV R1,LOCAL[2]\nADD R1,R2\nPUSH R1\nPOP R2\nMOV LOCAL[1],R2\n"
         "PUSH LOCAL[1]\nPOP R1\n"},
        {"", "STRING S;\nS[2]='A'",
         ";S[2]='A'\nMOV R2,2\nPUSH R2\nMOV R2,BP\nSUB R2,1\nPUSH R2\nMOV R2,65\nPOP R1\n"
         "POP R3\nSTRSET GLOBAL[R1],R3,R2\nPUSH GLOBAL[R1]\nPOP R1\n"},
        {"INT X[4], A;", "&A", ";&A\nMOV R1,4\n"},
        {"", "INT X, A;\n&A", ";&A\nMOV R1,BP\nSUB R1,2\nPUSH R1\nPOP R1\n"},
        {"STRUCT S { INT A, B, X; };\nINT PAD[5];\nS Q;", "Q.X", ";Q.X\nMOV R1,GLOBAL[7]\n"},
        {"STRUCT S { INT A, B, X; };", "INT P1, P2, P3;\nS Q;\nQ.X", ";Q.X\nMOV R1,LOCAL[4]\n"},
        {"INT PAD[3], A[4], I;", "A[I]",
         ";A[I]\nMOV R2,GLOBAL[7]\nADD R2,3\nPUSH R2\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"INT F(INT A, FLOAT B);", "F(1,2.5)",
         ";F(1,2.5)\nMOV R1,2.5000000\nPUSH R1\nMOV R1,1\nPUSH R1\nCALL F\nPOPN 2\nPUSH R1\n"
         "POP R1\n"},
        {"HOST INT F(INT A, FLOAT B);", "F(1,2.5)",
         ";F(1,2.5)\nMOV R1,2.5000000\nPUSH R1\nMOV R1,1\nPUSH R1\nCALL $F\nPOPN 2\nPUSH R1\n"
         "POP R1\n"},
        {"", "-5", ";-5\nMOV R1,-5\n"},
        {"", "3.5", ";3.5\nMOV R1,3.5000000\n"},
        {"", "'A'", ";'A'\nMOV R1,65\n"},
        {"", "0X1F", ";0X1F\nMOV R1,31\n"},
        {"", "0X1:", ";0X1:\nMOV R1,16\n"},
        {"INT A, B;", "A<-B",
         ";A<-B\nMOV R1,GLOBAL[1]\nNEG R1\nPUSH R1\nPOP R2\nMOV R1,GLOBAL[0]\nSUB R1,R2\n"
         "LGLZ R1\nPUSH R1\nPOP R1\n"},
        {"", "\"a\nb\"", ";\"a b\"\nMOV R1,\"a\\nb\"\n"},
        {"", "", ""},
        {"INT A, B;", "A=1,B=2",
         ";A=1,B=2\nMOV R2,1\nMOV GLOBAL[0],R2\nPUSH GLOBAL[0]\nPOP R1\nMOV R2,2\n"
         "MOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statementCode(c.declarations, c.statement), c.code) << c.statement;
    }
}

// The echoed source line is the only difference, so both texts are compared after it: 5 characters
// for the plain form and 7 for the one in parentheses.
TEST_F(ExpressionTest, ParenthesesChangeOnlyTheComment) {
    std::string plain = statementCode("INT A, B;", "A+B");
    std::string braced = statementCode("INT A, B;", "(A+B)");
    ASSERT_EQ(plain.substr(0, 5), ";A+B\n");
    ASSERT_EQ(braced.substr(0, 7), ";(A+B)\n");
    EXPECT_EQ(plain.substr(5), braced.substr(7));
    // The bracketed sum is computed first and travels over the stack into R2, the right operand,
    // before A is loaded into R1 for the multiplication.
    EXPECT_EQ(statementCode("INT A, B, C;", "A*(B+C)"),
              ";A*(B+C)\nMOV R2,GLOBAL[2]\nMOV R1,GLOBAL[1]\nADD R1,R2\nPUSH R1\nPOP R2\n"
              "MOV R1,GLOBAL[0]\nMUL R1,R2\nPUSH R1\nPOP R1\n");
    // Equal precedences group from the left.
    EXPECT_EQ(statementCode("INT A, B, C;", "A-B-C"),
              ";A-B-C\nMOV R2,GLOBAL[1]\nMOV R1,GLOBAL[0]\nSUB R1,R2\nPUSH R1\nMOV R2,GLOBAL[2]\n"
              "POP R1\nSUB R1,R2\nPUSH R1\nPOP R1\n");
}

TEST_F(ExpressionTest, CallsConvertAndCheckTheirArguments) {
    // V is slot 0, PV 1, QV 2, N 3, ARR 4 to 6, F 7 and S 8; the expected code below depends on
    // this order.
    const std::string decls =
        "STRUCT P { INT X; };\nSTRUCT Q { INT Y; };\nP V, *PV;\nQ *QV;\nINT N, ARR[3];\nFLOAT F;\n"
        "STRING S;\nINT TAKE(INT A, FLOAT B);\nINT PTR(INT *A, P *B);\nSTRING NAME();\n"
        "P *MAKE();\nVOID NONE();";
    // The arguments have the opposite types to the parameters, so both are converted before their
    // push: N with FLT for the second parameter, then F with INT for the first.
    EXPECT_EQ(statementCode(decls, "TAKE(F,N)"),
              ";TAKE(F,N)\nMOV R1,GLOBAL[3]\nFLT R1\nPUSH R1\nMOV R1,GLOBAL[7]\nINT R1\nPUSH R1\n"
              "CALL TAKE\nPOPN 2\nPUSH R1\nPOP R1\n");
    // An array passed for a pointer parameter hands over its address, 4, while the pointer
    // variable PV hands over its contents.
    EXPECT_EQ(statementCode(decls, "PTR(ARR,PV)"),
              ";PTR(ARR,PV)\nMOV R1,GLOBAL[1]\nPUSH R1\nMOV R1,4\nPUSH R1\nCALL PTR\nPOPN 2\n"
              "PUSH R1\nPOP R1\n");
    EXPECT_EQ(statementCode(decls, "S=NAME()"),
              ";S=NAME()\nCALL NAME\nPUSH R1\nPOP R2\nMOV GLOBAL[8],R2\nPUSH GLOBAL[8]\nPOP R1\n");
    EXPECT_EQ(statementCode(decls, "PV=MAKE()"),
              ";PV=MAKE()\nCALL MAKE\nPUSH R1\nPOP R2\nMOV GLOBAL[1],R2\nPUSH GLOBAL[1]\nPOP R1\n");
    // The result of NONE stays on the stack while TAKE is evaluated, and is popped into R1 for the
    // addition. This works only if POPN 2 removes exactly the arguments of TAKE; any other count
    // would pop the wrong value.
    EXPECT_EQ(statementCode(decls, "N=NONE()+TAKE(1,(2))"),
              ";N=NONE()+TAKE(1,(2))\nCALL NONE\nPUSH R1\nMOV R1,2\nFLT R1\nPUSH R1\nMOV R1,1\n"
              "PUSH R1\nCALL TAKE\nPOPN 2\nPUSH R1\nPOP R2\nPOP R1\nADD R1,R2\nPUSH R1\nPOP R2\n"
              "MOV GLOBAL[3],R2\nPUSH GLOBAL[3]\nPOP R1\n");
    struct Case {
        const char* statement;
        const char* message;
    };
    // Numbers convert into each other, but a string does not become a number, a plain integer is
    // no pointer and pointers to different structs do not match. An argument that fails to compile
    // is reported by what should have followed it: the comma for the first of two, the closing
    // bracket for the last.
    const Case cases[] = {
        {"TAKE(1)", "Function parameter-count error."},
        {"TAKE(1,2,3)", "Function parameter-count error."},
        {"NONE(1)", "Function parameter-count error."},
        {"TAKE(S,1)", "Parameter not matched."},
        {"PTR(ARR,QV)", "Parameter not matched."},
        {"PTR(N,PV)", "Parameter not matched."},
        {"TAKE(V,1)", "unexpected error."},
        {"TAKE((),1)", "unexpected error."},
        {"TAKE(,1)", "Unexpected opcode."},
        {"TAKE(UNKNOWN,1)", "Function comma missing."},
        {"TAKE(1,UNKNOWN)", "Function left-bracket-end missing."},
        {"MISSING(1)", "Function name undefined."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statementCode(decls, c.statement), std::string("<failed: ") + c.message + ">")
            << c.statement;
    }
}

TEST_F(ExpressionTest, TokenAndOperandFailures) {
    const std::string decls = "INT A, B, C;\nSTRING S;";
    struct Case {
        const char* statement;
        const char* message;
    };
    // Runs of operator characters are not split freely: "A&-B" is refused although "A<-B"
    // compiles, and "A<(B)" is refused although "A&(B)" compiles. Assignments cannot be chained.
    // An operator without its operand is named in the message, and for "A+*" that is the second
    // one.
    const Case cases[] = {
        {"'AB'", "Function error."},
        {"UNKNOWN", "Function error."},
        {"0XG1", "Illegal hexadecimal."},
        {"A<(B)", "Unexpected opcode."},
        {"!!A", "Unexpected opcode."},
        {"--A", "Unexpected opcode."},
        {"A&-B", "Unexpected opcode."},
        {"A|-B", "Unexpected opcode."},
        {"A<>B", "Unexpected opcode."},
        {"12AB", "Unexpected opcode."},
        {"A=IF", "Unexpected opcode."},
        {"A+*", "'*' not match error."},
        {"A++B", "Unexpected opcode."},
        {"A=INT+1", "Unexpected opcode."},
        {"(A))", ""},
        {"A=B=C", "'=' not match error."},
        {"A.X", ""},
        {"A+", "'+' not match error."},
        {"[1]", "'[]' not match error."},
    };
    for (const Case& c : cases) {
        std::string expected = c.message[0] ? std::string("<failed: ") + c.message + ">"
                                            : std::string("<failed: >");
        EXPECT_EQ(statementCode(decls, c.statement), expected) << c.statement;
    }
    EXPECT_EQ(statementCode(decls, "A&(B)").substr(0, 7), ";A&(B)\n");
    EXPECT_EQ(statementCode(decls, "A||B").substr(0, 6), ";A||B\n");
}

// A depth of 150 must compile and 5000 must end in an error report, not in exhausted recursion.
// The test leaves the exact limit open between the two.
TEST_F(ExpressionTest, NestingIsBounded) {
    std::string deep = std::string(150, '(') + "1" + std::string(150, ')');
    EXPECT_EQ(statementCode("INT A;", "A=" + deep).substr(0, 3), ";A=");
    std::string deeper = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(statementCode("INT A;", "A=" + deeper), "<failed: Expression nested too deeply.>");
    std::string calls = "INT F(INT X);";
    std::string nested = "1";
    // Builds the text from the inside out, F(1), then F(F(1)), up to 300 levels.
    for (int i = 0; i < 300; ++i) nested = "F(" + nested + ")";
    // Each enclosing call adds its own message after the one of the innermost level.
    EXPECT_EQ(statementCode(calls, nested), "<failed: Function left-bracket-end missing.>");
}

// An element address is index times struct size plus the base, and a member then adds its offset.
// P has size 3 and W has size 1 + 2 * 3 = 7.
TEST_F(ExpressionTest, MembersOfIndexedElements) {
    const std::string decls =
        "STRUCT P { INT X, Y; FLOAT Z; };\nSTRUCT W { INT K; P IN[2]; };\n"
        "P R[3];\nP *PP;\nP Q;\nINT I;\nW V[2];";
    // R 0-8, PP 9, Q 10-12, I 13, V 14-27.
    EXPECT_EQ(statementCode(decls, "R[I].Y=5"),
              ";R[I].Y=5\nMOV R2,GLOBAL[13]\nMUL R2,3\nADD R2,0\nPUSH R2\nPOP R1\nADD R1,1\n"
              "PUSH R1\nMOV R2,5\nPOP R1\nMOV GLOBAL[R1],R2\nPUSH GLOBAL[R1]\nPOP R1\n");
    // PP is a pointer, so the base added is the contents of slot 9 and not the number 9.
    EXPECT_EQ(statementCode(decls, "PP[I].Z"),
              ";PP[I].Z\nMOV R2,GLOBAL[13]\nMUL R2,3\nADD R2,GLOBAL[9]\nPUSH R2\nPOP R1\n"
              "ADD R1,2\nPUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n");
    EXPECT_EQ(statementCode(decls, "PP[1]->Y"),
              ";PP[1]->Y\nMOV R2,1\nMUL R2,3\nADD R2,GLOBAL[9]\nPUSH R2\nPOP R1\nADD R1,1\n"
              "PUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n");
    // The index has a struct context of its own.
    EXPECT_EQ(statementCode(decls, "R[Q.X].Y"),
              ";R[Q.X].Y\nMOV R2,GLOBAL[10]\nMUL R2,3\nADD R2,0\nPUSH R2\nPOP R1\nADD R1,1\n"
              "PUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n");
    // Two levels: V[1].IN[0].Z.
    EXPECT_EQ(statementCode(decls, "V[1].IN[0].Z"),
              ";V[1].IN[0].Z\nMOV R2,1\nMUL R2,7\nADD R2,14\nPUSH R2\nPOP R1\nADD R1,1\nPUSH R1\n"
              "MOV R2,0\nMUL R2,3\nPOP R3\nADD R2,R3\nPUSH R2\nPOP R1\nADD R1,2\nPUSH R1\nPOP R1\n"
              "MOV R1,GLOBAL[R1]\n");
    // The offset of X is 0, and the addition is still emitted.
    EXPECT_EQ(statementCode(decls, "PP->X"),
              ";PP->X\nMOV R1,GLOBAL[9]\nADD R1,0\nPUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n");
    // The arrow is also accepted on a struct variable. It starts from the address of Q, 10, and
    // reaches Y at 11, without reading a pointer from memory.
    EXPECT_EQ(statementCode(decls, "Q->Y"),
              ";Q->Y\nMOV R1,10\nADD R1,1\nPUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n");
    EXPECT_EQ(statementCode(decls, "(*PP).Y"),
              ";(*PP).Y\nMOV R1,GLOBAL[9]\nPUSH R1\nPOP R1\nADD R1,1\nPUSH R1\nPOP R1\n"
              "MOV R1,GLOBAL[R1]\n");
    // A number after the dot, an unknown member and a dot on a plain integer fail in three
    // different ways; the last leaves only the termination line.
    EXPECT_EQ(statementCode(decls, "Q.5"), "<failed: '.' not match error.>");
    EXPECT_EQ(statementCode(decls, "Q.NOPE"), "<failed: Function error.>");
    EXPECT_EQ(statementCode(decls, "I.X"), "<failed: >");
}

// The index is pushed before the address of the variable, so the pops come in reverse: R1 receives
// the address and R3 the index. Swapping either pair alone would exchange the two.
TEST_F(ExpressionTest, MemoryElementsLoadIndexBeforeBlock) {
    EXPECT_EQ(statementCode("", "MEMORY M;\nINT B;\nB=M[1]"),
              ";B=M[1]\nMOV R2,1\nPUSH R2\nMOV R2,BP\nSUB R2,1\nPUSH R2\nPOP R1\nPOP R3\n"
              "MEMBYTE R2,R3,GLOBAL[R1]\nMOV LOCAL[2],R2\nPUSH LOCAL[2]\nPOP R1\n");
    // The element is the whole statement here, so it is loaded into R1. As the right side of an
    // assignment, above, it goes into R2, from where the store takes it.
    EXPECT_EQ(statementCode("MEMORY M;", "M[0]"),
              ";M[0]\nMOV R2,0\nPUSH R2\nMOV R2,0\nPUSH R2\nPOP R1\nPOP R3\n"
              "MEMBYTE R1,R3,GLOBAL[R1]\n");
    // Strings use the same load order, but STRCHR takes the string before the index, while MEMBYTE
    // takes the index first.
    EXPECT_EQ(statementCode("STRING S;", "S[0]"),
              ";S[0]\nMOV R2,0\nPUSH R2\nMOV R2,0\nPUSH R2\nPOP R1\nPOP R3\n"
              "STRCHR R1,GLOBAL[R1],R3\n");
}

}  // namespace
