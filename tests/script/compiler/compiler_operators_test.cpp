// Operators: folding of constants, the code of every operator, the kinds they accept and the
// messages of those they refuse.

#include <gtest/gtest.h>

#include <string>

#include "compiler_test_support.h"

namespace {

// Globals: GA 0, GB 1, GARR 2-4, GF 5, GS 6, GM 7, GQ 8-13, GR 14-25, GP 26, GO 27, GIP 28,
// GSP 29. Locals of T: A 1, B 2, F 3, S 4, M 5, IP 6, LA 8 (two cells), Q 14 (six cells).
const char* const kGlobals =
    "STRUCT P { INT X, Y; FLOAT Z; INT *IP; INT ARR[2]; };\nSTRUCT O { INT K; };\n"
    "INT GA, GB, GARR[3]; FLOAT GF; STRING GS; MEMORY GM; P GQ; P GR[2]; P *GP; O GO;\n"
    "INT *GIP; STRING *GSP;";
// Put in front of each expression. Slots count down from BP, so a local of several cells is known
// by its highest slot: LA takes 7 and 8 and starts at BP-8, Q takes 9 to 14 and starts at BP-14.
const std::string kLocals = "INT A, B; FLOAT F; STRING S; MEMORY M; INT *IP; INT LA[2]; P Q;\n";

struct Case {
    const char* expression;
    // Compared as a whole, so the choice of registers, the order of instructions and the seven
    // decimals of a float are all fixed by the tables.
    const char* code;  // after the comment line; "<failed: MESSAGE>" for a refusal
};

class OperatorTest : public CompilerTest {
protected:
    // Each expression gets its own statementCode call with the same globals and locals. EXPECT
    // keeps the loop going after a mismatch and prints the expression concerned.
    void check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            std::string code = statementCode(kGlobals, kLocals + c.expression);
            std::string comment = std::string(";") + c.expression + "\n";
            // The echoed source line is cut off only when it is there, so a "<failed: ...>" text
            // is compared untouched. compare() clamps its length, so a code text shorter than the
            // comment does no harm.
            if (code.compare(0, comment.size(), comment) == 0) code = code.substr(comment.size());
            EXPECT_EQ(code, c.code) << c.expression;
        }
    }
};

// Arithmetic on constants alone becomes one MOV of the result. An int mixed with a float folds to
// a float (1/2.0 is 0.5), while two ints divide toward zero (-7/2 is -3).
TEST_F(OperatorTest, ConstantsFold) {
    // Integer folding wraps to 32 bits: 2147483647+1 gives -2147483648, and the lowest int divided
    // by -1 gives itself, a division that is undefined in plain C++. Shift counts use their low
    // five bits: 33 becomes 1, so 1<<33 is 2, and -1 becomes 31, so 1<<-1 is -2147483648. A
    // constant divided by zero is refused, but A/0 is still emitted as code.
    const Case cases[] = {
        {"1+2", "MOV R1,3\n"},
        {"1+2.5", "MOV R1,3.5000000\n"},
        {"3-1.5", "MOV R1,1.5000000\n"},
        {"2.5*2", "MOV R1,5.0000000\n"},
        {"1/2.0", "MOV R1,0.5000000\n"},
        {"7/2", "MOV R1,3\n"},
        {"-7/2", "MOV R1,-3\n"},
        {"7%3", "MOV R1,1\n"},
        {"2147483647+1", "MOV R1,-2147483648\n"},
        {"(-2147483647-1)/-1", "MOV R1,-2147483648\n"},
        {"(-2147483647-1)%-1", "MOV R1,0\n"},
        {"-(-2147483647-1)", "MOV R1,-2147483648\n"},
        {"1<<33", "MOV R1,2\n"},
        {"-8>>1", "MOV R1,-4\n"},
        {"1<<-1", "MOV R1,-2147483648\n"},
        {"5&3", "MOV R1,1\n"},
        {"5|3", "MOV R1,7\n"},
        {"5^3", "MOV R1,6\n"},
        {"~0", "MOV R1,-1\n"},
        {"!0", "MOV R1,1\n"},
        {"!7", "MOV R1,0\n"},
        {"-2.5", "MOV R1,-2.5000000\n"},
        {"+2", "MOV R1,2\n"},
        {"10/0", "<failed: Divide by zero error.>"},
        {"1.0/0", "<failed: Divide by zero error.>"},
        {"10/0.0", "<failed: Divide by zero error.>"},
        {"7%0", "<failed: '%' not match error.>"},
        {"A/0", "MOV R2,0\nMOV R1,LOCAL[1]\nDIV R1,R2\nPUSH R1\nPOP R1\n"},
    };
    check(cases, std::size(cases));
}

// A binary operator loads its right operand into R2 first, then the left into R1, and leaves the
// result in R1. The closing PUSH R1, POP R1 hands that result over through the stack.
TEST_F(OperatorTest, ArithmeticAndText) {
    // In S+GS[0] the index 0 and the address 6 are pushed, then popped into R3 and R1, and STRCHR
    // writes to R2 because the character is the right operand of STRCAT. Pointer sums count in
    // cells: GP-1 subtracts 1 although a P has six.
    const Case cases[] = {
        {"A*F", "MOV R2,LOCAL[3]\nMOV R1,LOCAL[1]\nMUL R1,R2\nPUSH R1\nPOP R1\n"},
        {"A/B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nDIV R1,R2\nPUSH R1\nPOP R1\n"},
        {"A%B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nMOD R1,R2\nPUSH R1\nPOP R1\n"},
        {"F-A", "MOV R2,LOCAL[1]\nMOV R1,LOCAL[3]\nSUB R1,R2\nPUSH R1\nPOP R1\n"},
        {"S+1", "MOV R2,1\nMOV R1,LOCAL[4]\nSTRCAT R1,R2\nPUSH R1\nPOP R1\n"},
        {"S+GS[0]",
         "MOV R2,0\nPUSH R2\nMOV R2,6\nPUSH R2\nPOP R1\nPOP R3\nSTRCHR R2,GLOBAL[R1],R3\n"
         "MOV R1,LOCAL[4]\nSTRCAT R1,R2\nPUSH R1\nPOP R1\n"},
        {"M+GM", "MOV R2,GLOBAL[7]\nMOV R1,LOCAL[5]\nMEMCAT R1,R2\nPUSH R1\nPOP R1\n"},
        {"IP+1", "MOV R2,1\nMOV R1,LOCAL[6]\nADD R1,R2\nPUSH R1\nPOP R1\n"},
        {"GP-1", "MOV R2,1\nMOV R1,GLOBAL[26]\nSUB R1,R2\nPUSH R1\nPOP R1\n"},
        {"*(IP+1)", "MOV R2,1\nMOV R1,LOCAL[6]\nADD R1,R2\nPUSH R1\nPOP R1\nPUSH R1\nPOP R1\n"
                    "MOV R1,GLOBAL[R1]\n"},
        {"S-1", "<failed: '-' not match error.>"},
        {"M-1", "<failed: '-' not match error.>"},
        {"M+S", "<failed: '+' not match error.>"},
        {"S+M", "<failed: '+' not match error.>"},
        {"S+F", "<failed: '+' not match error.>"},
        {"IP*2", "<failed: '*' not match error.>"},
        {"IP+F", "<failed: '+' not match error.>"},
        {"Q+1", "<failed: '+' not match error.>"},
        {"1.5%2", "<failed: '%' not match error.>"},
        {"A%F", "<failed: '%' not match error.>"},
        {"S/1", "<failed: '/' not match error.>"},
    };
    check(cases, std::size(cases));
}

// The four orderings subtract and then test the sign of the difference in R1. == and != use LGE
// and LGNE on the two values instead, which also serve strings, memory blocks and pointers.
TEST_F(OperatorTest, BitsComparisonsAndLogic) {
    // && and || load both operands before ANDL or ORL, so the right side is evaluated whatever the
    // left one holds. Comparing constants does not fold: 1<2 still emits SUB and LGLZ. A==S is
    // refused for its types while A!=S names the operator, so the two need different expected
    // texts.
    const Case cases[] = {
        {"A&B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nAND R1,R2\nPUSH R1\nPOP R1\n"},
        {"A|B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nOR R1,R2\nPUSH R1\nPOP R1\n"},
        {"A^B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nXOR R1,R2\nPUSH R1\nPOP R1\n"},
        {"A<<B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nSHL R1,R2\nPUSH R1\nPOP R1\n"},
        {"A>>B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nSHR R1,R2\nPUSH R1\nPOP R1\n"},
        {"A>B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGGZ R1\nPUSH R1\nPOP R1\n"},
        {"A>=F", "MOV R2,LOCAL[3]\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGGEZ R1\nPUSH R1\nPOP R1\n"},
        {"A<B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLZ R1\nPUSH R1\nPOP R1\n"},
        {"A<=B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nSUB R1,R2\nLGLEZ R1\nPUSH R1\nPOP R1\n"},
        {"S==\"x\"", "MOV R2,\"x\"\nMOV R1,LOCAL[4]\nLGE R1,R1,R2\nPUSH R1\nPOP R1\n"},
        {"M!=GM", "MOV R2,GLOBAL[7]\nMOV R1,LOCAL[5]\nLGNE R1,R1,R2\nPUSH R1\nPOP R1\n"},
        {"IP==GIP", "MOV R2,GLOBAL[28]\nMOV R1,LOCAL[6]\nLGE R1,R1,R2\nPUSH R1\nPOP R1\n"},
        {"A==2.5", "MOV R2,2.5000000\nMOV R1,LOCAL[1]\nLGE R1,R1,R2\nPUSH R1\nPOP R1\n"},
        {"1<2", "MOV R2,2\nMOV R1,1\nSUB R1,R2\nLGLZ R1\nPUSH R1\nPOP R1\n"},
        {"A&&B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nANDL R1,R2\nPUSH R1\nPOP R1\n"},
        {"A||B", "MOV R2,LOCAL[2]\nMOV R1,LOCAL[1]\nORL R1,R2\nPUSH R1\nPOP R1\n"},
        {"1.5&1", "<failed: '&' not match error.>"},
        {"F|1", "<failed: '|' not match error.>"},
        {"F^1", "<failed: '^' not match error.>"},
        {"F<<1", "<failed: '<<' not match error.>"},
        {"A>>F", "<failed: '>>' not match error.>"},
        {"A==S", "<failed: Matched-type difference.>"},
        {"IP==GARR", "<failed: Matched-type difference.>"},
        {"A!=S", "<failed: '!=' not match error.>"},
        {"Q==GQ", "<failed: Struct-type could not be compared.>"},
        {"S>1", "<failed: '>' not match error.>"},
        {"S>=1", "<failed: '>=' not match error.>"},
        {"S<1", "<failed: '<' not match error.>"},
        {"S<=1", "<failed: '<=' not match error.>"},
        {"S&&1", "<failed: '&&' not match error.>"},
        {"S||1", "<failed: '||' not match error.>"},
    };
    check(cases, std::size(cases));
}

// Unary operators work in place on R1, and NEG serves int and float alike. Unary + adds no
// instruction but still refuses a string.
TEST_F(OperatorTest, UnaryOperatorsAndConversions) {
    // A conversion picks its instruction by the kind of its operand: INT() emits STRTOI for a
    // string and INT for a float, and STRING(S) emits none. Behind 0+ its result is pushed and
    // popped into R2 before 0 goes into R1. An assignment pushes the stored target, so its value
    // is what the variable now holds.
    const Case cases[] = {
        {"-A", "MOV R1,LOCAL[1]\nNEG R1\nPUSH R1\nPOP R1\n"},
        {"-F", "MOV R1,LOCAL[3]\nNEG R1\nPUSH R1\nPOP R1\n"},
        {"!A", "MOV R1,LOCAL[1]\nNOT R1\nPUSH R1\nPOP R1\n"},
        {"~A", "MOV R1,LOCAL[1]\nINV R1\nPUSH R1\nPOP R1\n"},
        {"+A", "MOV R1,LOCAL[1]\n"},
        {"0+INT(\"12\")",
         "MOV R1,\"12\"\nSTRTOI R1,R1\nPUSH R1\nPOP R2\nMOV R1,0\nADD R1,R2\nPUSH R1\nPOP R1\n"},
        {"0+INT(F)", "MOV R1,LOCAL[3]\nINT R1\nPUSH R1\nPOP R2\nMOV R1,0\nADD R1,R2\nPUSH R1\n"
                     "POP R1\n"},
        {"0+FLOAT(A)", "MOV R1,LOCAL[1]\nFLT R1\nPUSH R1\nPOP R2\nMOV R1,0\nADD R1,R2\nPUSH R1\n"
                       "POP R1\n"},
        {"0+FLOAT(S)", "MOV R1,LOCAL[4]\nSTRTOF R1,R1\nPUSH R1\nPOP R2\nMOV R1,0\nADD R1,R2\n"
                       "PUSH R1\nPOP R1\n"},
        {"S=STRING(A)", "MOV R1,LOCAL[1]\nSTRFRI R1,R1\nPUSH R1\nPOP R2\nMOV LOCAL[4],R2\n"
                        "PUSH LOCAL[4]\nPOP R1\n"},
        {"S=STRING(F)", "MOV R1,LOCAL[3]\nSTRFRF R1,R1\nPUSH R1\nPOP R2\nMOV LOCAL[4],R2\n"
                        "PUSH LOCAL[4]\nPOP R1\n"},
        {"S=STRING(S)", "MOV R1,LOCAL[4]\nPUSH R1\nPOP R2\nMOV LOCAL[4],R2\nPUSH LOCAL[4]\n"
                        "POP R1\n"},
        {"S=STRING(M)", "MOV R1,LOCAL[5]\nMEMTSTR R1\nPUSH R1\nPOP R2\nMOV LOCAL[4],R2\n"
                        "PUSH LOCAL[4]\nPOP R1\n"},
        {"M=MEMORY(S)", "MOV R1,LOCAL[4]\nSTRTMEM R1\nPUSH R1\nPOP R2\nMOV LOCAL[5],R2\n"
                        "PUSH LOCAL[5]\nPOP R1\n"},
        {"STRLEN(\"abc\")", "MOV R2,\"abc\"\nSTRLEN R1,R2\nPUSH R1\nPOP R1\n"},
        {"MEMLEN(M)", "MOV R2,LOCAL[5]\nMEMLEN R1,R2\nPUSH R1\nPOP R1\n"},
        {"!1.5", "<failed: '!' not match error.>"},
        {"~1.5", "<failed: '~' not match error.>"},
        {"-S", "<failed: '-' not match error.>"},
        {"+S", "<failed: '+' not match error.>"},
        {"A=INT(Q)", "<failed: 'int' not match error.>"},
        {"A=FLOAT(M)", "<failed: 'float' not match error.>"},
        {"S=STRING(Q)", "<failed: 'string' not match error.>"},
        {"M=MEMORY(1)", "<failed: 'memory' not match error.>"},
        {"A=STRLEN(1)", "<failed: 'strlen' not match error.>"},
        {"A=MEMLEN(S)", "<failed: 'memlen' not match error.>"},
    };
    check(cases, std::size(cases));
}

// A step changes the variable in its own cell and loads it afterwards, so the value of A++ is the
// new one. Int and pointer variables can be stepped; float and string are refused.
TEST_F(OperatorTest, StepsAddressesAndDereference) {
    // An address is an index into GLOBAL: &GA is 0, and that of a local is worked out from BP at
    // run time. GARR[1]++ computes 1+2 = 3 once and keeps it in R1 for both the ADD and the load.
    // *IP loads through R1, but *GP stops at the address, as a struct is handled by its address.
    const Case cases[] = {
        {"A++", "ADD LOCAL[1],1\nMOV R1,LOCAL[1]\n"},
        {"GA--", "SUB GLOBAL[0],1\nMOV R1,GLOBAL[0]\n"},
        {"IP++", "ADD LOCAL[6],1\nMOV R1,LOCAL[6]\n"},
        {"GARR[1]++", "MOV R2,1\nADD R2,2\nPUSH R2\nPOP R1\nADD GLOBAL[R1],1\nPUSH R1\nPOP R1\n"
                      "MOV R1,GLOBAL[R1]\n"},
        {"&GA", "MOV R1,0\n"},
        {"&Q", "MOV R1,BP\nSUB R1,14\nPUSH R1\nPOP R1\n"},
        {"&GARR[1]", "MOV R2,1\nADD R2,2\nPUSH R2\nPOP R1\n"},
        {"*IP", "MOV R1,LOCAL[6]\nPUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"*GP", "MOV R1,GLOBAL[26]\nPUSH R1\nPOP R1\n"},
        {"F++", "<failed: '++' not match error.>"},
        {"F--", "<failed: '--' not match error.>"},
        {"S++", "<failed: '++' not match error.>"},
        {"&GARR", "<failed: '&' not match error.>"},
        {"*A", "<failed: '*' not match error.>"},
    };
    check(cases, std::size(cases));
}

// An element's address is index times element size plus base, without the MUL when an element is
// one cell. The base is a constant for a global array, the variable's content for a pointer, and
// BP minus the slot for a local array.
TEST_F(OperatorTest, IndexingEveryBase) {
    // GR[1] is 1*6+14 = 20. In GR[A].IP[1] the member at offset 3 is a pointer, so its content
    // GLOBAL[R3] is added; in GR[A].ARR[1] the array at offset 4 lies inside the struct, so the
    // address R3 itself is added. For strings, index and address are pushed and STRCHR fetches the
    // character.
    const Case cases[] = {
        {"S[A]", "MOV R2,LOCAL[1]\nPUSH R2\nMOV R2,BP\nSUB R2,4\nPUSH R2\nPOP R1\nPOP R3\n"
                 "STRCHR R1,GLOBAL[R1],R3\n"},
        {"GS[1]", "MOV R2,1\nPUSH R2\nMOV R2,6\nPUSH R2\nPOP R1\nPOP R3\nSTRCHR R1,GLOBAL[R1],R3\n"},
        {"GSP[0][1]", "MOV R2,0\nADD R2,GLOBAL[29]\nPUSH R2\nMOV R2,1\nMOV R1,R2\nPOP R2\n"
                      "PUSH R1\nPUSH R2\nPOP R1\nPOP R3\nSTRCHR R1,GLOBAL[R1],R3\n"},
        {"IP[1]", "MOV R2,1\nADD R2,LOCAL[6]\nPUSH R2\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"GIP[A]", "MOV R2,LOCAL[1]\nADD R2,GLOBAL[28]\nPUSH R2\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"GR[A].IP[1]", "MOV R2,LOCAL[1]\nMUL R2,6\nADD R2,14\nPUSH R2\nPOP R1\nADD R1,3\n"
                        "PUSH R1\nMOV R2,1\nPOP R3\nADD R2,GLOBAL[R3]\nPUSH R2\nPOP R1\n"
                        "MOV R1,GLOBAL[R1]\n"},
        {"LA[A]", "MOV R2,LOCAL[1]\nSUB R2,8\nADD R2,BP\nPUSH R2\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"GARR[1]", "MOV R2,1\nADD R2,2\nPUSH R2\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"GR[A].ARR[1]", "MOV R2,LOCAL[1]\nMUL R2,6\nADD R2,14\nPUSH R2\nPOP R1\nADD R1,4\n"
                         "PUSH R1\nMOV R2,1\nPOP R3\nADD R2,R3\nPUSH R2\nPOP R1\n"
                         "MOV R1,GLOBAL[R1]\n"},
        {"GP[A]", "MOV R2,LOCAL[1]\nMUL R2,6\nADD R2,GLOBAL[26]\nPUSH R2\nPOP R1\n"},
        {"GR[1]", "MOV R2,1\nMUL R2,6\nADD R2,14\nPUSH R2\nPOP R1\n"},
        {"A[1]", "<failed: '[]' not match error.>"},
        {"S[1.5]", "<failed: '[]' not match error.>"},
        {"Q[0]", "<failed: '[]' not match error.>"},
    };
    check(cases, std::size(cases));
}

// The value is converted in R2 before the store, even when it is a constant: A=2.5 still emits INT
// R2. A target address that has to be computed is pushed before the value is loaded, then popped
// into R1 for the store.
TEST_F(OperatorTest, AssignmentConversionsAndStructCopy) {
    // Q=GQ copies six cells with DATACPY from address 8 to BP-14, while GO=GQ is refused because
    // the structs differ. An array on the right yields its start, so IP=LA stores BP-8, but LA
    // cannot be assigned to. An int takes a character of a string (A=S[1]); a float does not.
    const Case cases[] = {
        {"F=A", "MOV R2,LOCAL[1]\nFLT R2\nMOV LOCAL[3],R2\nPUSH LOCAL[3]\nPOP R1\n"},
        {"A=F", "MOV R2,LOCAL[3]\nINT R2\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"},
        {"A=2.5", "MOV R2,2.5000000\nINT R2\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"},
        {"F=1", "MOV R2,1\nFLT R2\nMOV LOCAL[3],R2\nPUSH LOCAL[3]\nPOP R1\n"},
        {"GM[A]=B", "MOV R2,LOCAL[1]\nPUSH R2\nMOV R2,7\nPUSH R2\nMOV R2,LOCAL[2]\nPOP R1\n"
                    "POP R3\nMEMSET GLOBAL[R1],R3,R2\nPUSH GLOBAL[R1]\nPOP R1\n"},
        {"A=S[1]", "MOV R2,1\nPUSH R2\nMOV R2,BP\nSUB R2,4\nPUSH R2\nPOP R1\nPOP R3\n"
                   "STRCHR R2,GLOBAL[R1],R3\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n"},
        {"S=\"hi\"", "MOV R2,\"hi\"\nMOV LOCAL[4],R2\nPUSH LOCAL[4]\nPOP R1\n"},
        {"GM=@00ff@", "MOV R2,@00ff@\nMOV GLOBAL[7],R2\nPUSH GLOBAL[7]\nPOP R1\n"},
        {"IP=GIP", "MOV R2,GLOBAL[28]\nMOV LOCAL[6],R2\nPUSH LOCAL[6]\nPOP R1\n"},
        {"IP=&A", "MOV R1,BP\nSUB R1,1\nPUSH R1\nPOP R2\nMOV LOCAL[6],R2\nPUSH LOCAL[6]\n"
                  "POP R1\n"},
        {"IP=LA", "MOV R2,BP\nSUB R2,8\nMOV LOCAL[6],R2\nPUSH LOCAL[6]\nPOP R1\n"},
        {"GIP=GARR", "MOV R2,2\nMOV GLOBAL[28],R2\nPUSH GLOBAL[28]\nPOP R1\n"},
        {"GP=GR", "MOV R2,14\nMOV GLOBAL[26],R2\nPUSH GLOBAL[26]\nPOP R1\n"},
        {"*IP=A", "MOV R1,LOCAL[6]\nPUSH R1\nMOV R2,LOCAL[1]\nPOP R1\nMOV GLOBAL[R1],R2\n"
                  "PUSH GLOBAL[R1]\nPOP R1\n"},
        {"GP->X=1", "MOV R1,GLOBAL[26]\nADD R1,0\nPUSH R1\nMOV R2,1\nPOP R1\n"
                    "MOV GLOBAL[R1],R2\nPUSH GLOBAL[R1]\nPOP R1\n"},
        {"Q=GQ", "MOV R2,8\nMOV R1,BP\nSUB R1,14\nDATACPY R1,R2,6\nPUSH R1\nPOP R1\n"},
        {"GQ=Q", "MOV R2,BP\nSUB R2,14\nMOV R1,8\nDATACPY R1,R2,6\nPUSH R1\nPOP R1\n"},
        {"GO=GQ", "<failed: '=' not match error.>"},
        {"1=A", "<failed: '=' not match error.>"},
        {"S=1", "<failed: '=' not match error.>"},
        {"A=S", "<failed: '=' not match error.>"},
        {"IP=GSP", "<failed: '=' not match error.>"},
        {"IP=F", "<failed: '=' not match error.>"},
        {"F=S[1]", "<failed: '=' not match error.>"},
        {"LA=IP", "<failed: '=' not match error.>"},
    };
    check(cases, std::size(cases));
}

TEST_F(OperatorTest, MemberAccessNeedsAStruct) {
    // Z is at offset 2, so Q.Z is LOCAL[14-2]; ARR is at offset 4 and yields its address, BP-10,
    // instead of a value. Q->Y is accepted although Q is no pointer: offset 1 is added to the
    // address of Q.
    const Case cases[] = {
        {"Q.Z", "MOV R1,LOCAL[12]\n"},
        {"Q.ARR", "MOV R1,BP\nSUB R1,10\n"},
        {"Q->Y", "MOV R1,BP\nSUB R1,14\nADD R1,1\nPUSH R1\nPOP R1\nMOV R1,GLOBAL[R1]\n"},
        {"GQ->5", "<failed: '->' not match error.>"},
        {"GQ.5", "<failed: '.' not match error.>"},
        {"A->X", "<failed: >"},
    };
    check(cases, std::size(cases));
}

}  // namespace
