// Control instructions and operand forms: jumps and their address checks, JE/JNE across types,
// the ordered jumps with NaN, CALL and RET with the return marker, the stack instructions, ADR,
// the IP/SP/BP operands, WAIT and SIGNAL errors, and every cell operand kind.
//
// The programs run as MAIN with 8 globals and one 32-cell stack: N = 40, BP starts at 40, and
// the return marker sits in cell 39.

#include <gtest/gtest.h>

#include "vm_test_support.h"

namespace {

// Programs show their path through R1: jump rows set it to 1 before the jump and to 2 on the way
// past it, so 1 means taken and 2 not taken. In JlNanNeverJumps the square root of -1.0 gives NaN,
// and 2 proves that neither JL nor its opposite JGE jumped.
class Control : public MachineFixture, public ::testing::WithParamInterface<InstructionCase> {};

// Stack rows can be followed from SP = 39. PUSH lowers SP and then writes, so the first value
// lands in cell 38; PUSH SP stores the 39 from before the step. POP clears the cell it leaves,
// which is why GLOBAL[38] reads 0 afterwards. POPN 2 with just the marker there would move SP to
// 41, beyond 40, and fails.
TEST_P(Control, Case) {
    // Labels and jump targets are byte addresses. The program starts at 0 and CALL takes 8 bytes,
    // so CallPushesReturnAddress pops 8. In CallAndReturn, R1 goes from 1 to 101 inside F and to
    // 111 after the return. An address of -1 ends the thread, both when moved into IP and when RET
    // finds it as the marker.
    check(GetParam());
}

// LOCAL[n] is cell BP - n, so LOCAL[2] is 40 - 2 = 38 and LOCAL[3] is cell 37, which the rows also
// reach as GLOBAL[37]. A bad inner index reads as 0 but cannot be written, and ADR reports it as
// an error. JE and JNE do not convert, so neither jumps for 1 and 1.0, while JL and its relatives
// compare mixed numbers as floats. The target of JE is checked when the jump is taken: JE 1, 2,
// 100000 simply goes on. Signal indexes run from 0 to 15.
const InstructionCase controlCases[] = {
    {"JmpForward", "MOV R1, 1\nJMP SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JmpInvalidAddress", "JMP 100000", "", "JMP jump to invalid address"},
    {"JmpNegative", "JMP -4", "", "JMP jump to invalid address"},
    {"JmpString", "MOV R2, \"0\"\nJMP R2", "", "JMP parameters error"},
    {"JeIntFloatNeverJumps", "MOV R1, 1\nJE 1, 1.0, SKIP\nMOV R1, 2\nSKIP:", "int 2"},
    {"JneIntFloatNeverJumps", "MOV R1, 1\nJNE 1, 1.0, SKIP\nMOV R1, 2\nSKIP:", "int 2"},
    {"JeStrings", "MOV R1, 1\nJE \"ab\", \"ab\", SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JeMemory",
     "MOV R2, @01@\nMOV R3, @01@\nMOV R1, 1\nJE R2, R3, SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JneInts", "MOV R1, 1\nJNE 1, 2, SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JeFloatPatterns", "MOV R1, 1\nJE 0.0, -0.0, SKIP\nMOV R1, 2\nSKIP:", "int 2"},
    {"JeTargetNotInteger", "MOV R2, \"x\"\nJE 1, 2, R2", "", ""},
    {"JeInvalidAddress", "JE 1, 1, 100000", "", "JE jump to invalid address"},
    {"JeNotTakenSkipsAddressCheck", "MOV R1, 3\nJE 1, 2, 100000", "int 3"},
    {"JneInvalidAddress", "JNE 1, 2, -1", "", "JNE jump to invalid address"},
    {"JlMixed", "MOV R1, 1\nJL 1, 2.5, SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JgeEqualAsFloats", "MOV R1, 1\nJGE 1, 1.0, SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JgTaken", "MOV R1, 1\nJG 3, 2, SKIP\nMOV R1, 2\nSKIP:", "int 1"},
    {"JleNotTaken", "MOV R1, 1\nJLE 3, 2, SKIP\nMOV R1, 2\nSKIP:", "int 2"},
    {"JlNanNeverJumps",
     "MOV R2, -1.0\nPOW R2, 0.5\nMOV R1, 1\nJL R2, 1, SKIP\nJGE R2, 1, SKIP\nMOV R1, 2\nSKIP:",
     "int 2"},
    {"JlString", "JL \"a\", 1, 0", "", "JL parameters error"},
    {"JleMemory", "MOV R2, @00@\nJLE 1, R2, 0", "", "JLE parameters error"},
    {"JgTargetType", "MOV R2, 1.5\nJG 1, 2, R2", "", "JG parameters error"},
    {"JgeTargetType", "MOV R2, \"x\"\nJGE 1, 2, R2", "", "JGE parameters error"},
    {"JlInvalidAddress", "JL 1, 2, 100000", "", "JL jump to invalid address"},
    {"JgInvalidAddress", "JG 2, 1, -8", "", "JG jump to invalid address"},

    {"CallAndReturn", "MOV R1, 1\nCALL F\nADD R1, 10\nRET\nF:\nADD R1, 100\nRET", "int 111"},
    {"CallPushesReturnAddress", "CALL F\nF:\nPOP R1", "int 8"},
    {"CallThroughRegister", "PUSH F\nPOP R2\nCALL R2\nRET\nF:\nMOV R1, 7\nRET", "int 7"},
    {"CallTargetType", "MOV R2, 1.0\nCALL R2", "", "CALL parameters error"},
    {"CallStackFull", "MOV SP, 0\nCALL F\nF:", "", "CALL error"},
    {"RetNeedsInteger", "MOV R1, 1\nPUSH \"x\"\nRET", "", "RET error"},
    {"RetOnEmptyStackEnds", "MOV R1, 4\nMOV SP, 40\nRET\nMOV R1, 5", "int 4"},

    {"PushPop", "PUSH 5\nPOP R1", "int 5"},
    {"PushPopString", "PUSH \"ab\"\nPOP R1", "string \"ab\""},
    {"PopClearsTheTop", "PUSH \"ab\"\nPOP R2\nMOV R1, GLOBAL[38]", "int 0"},
    {"PopIntoTheTopItself", "PUSH \"ab\"\nPOP GLOBAL[SP]\nMOV R1, GLOBAL[38]", "int 0"},
    {"PushSp", "PUSH SP\nPOP R1", "int 39"},
    {"PushFull", "MOV SP, 0\nPUSH 1", "", "push error"},
    {"PopEmpty", "MOV SP, 40\nPOP R1", "", "POP error"},
    {"PopSp", "PUSH 1\nPOP SP", "", "POP error"},
    {"PopBp", "PUSH 7\nPOP BP\nMOV R1, BP", "int 7"},
    {"PopToMissingCell", "PUSH 1\nPOP GLOBAL[1000]", "", ""},
    {"Popn", "PUSH 1\nPUSH \"x\"\nPOPN 2\nMOV R1, SP", "int 39"},
    {"PopnNegative", "POPN -1", "", "POPN error"},
    {"PopnPastTheEnd", "POPN 2", "", "POPN error"},
    {"PopnFloat", "MOV R2, 1.0\nPOPN R2", "", "POPN error"},

    {"MovIp", "PUSH SKIP\nPOP R2\nMOV IP, R2\nMOV R1, 5\nSKIP:", "int 0"},
    {"MovIpMinusOneEnds", "MOV R1, 6\nMOV IP, -1\nMOV R1, 5", "int 6"},
    {"AddIpDoesNotAdvance", "ADD IP, 24\nMOV R1, 5\nMOV R2, 1", "int 0"},
    {"SubIpNeedsInteger", "SUB IP, 1.0", "", ""},
    {"IpOperandReads", "NOP\nMOV R1, IP", "int 4"},

    {"AdrGlobal", "ADR R1, GLOBAL[3]", "int 3"},
    {"AdrLocal", "ADR R1, LOCAL[2]", "int 38"},
    {"AdrGlobalRegister", "MOV R2, 5\nADR R1, GLOBAL[R2]", "int 5"},
    {"AdrLocalRegister", "MOV R2, 5\nADR R1, LOCAL[R2]", "int 35"},
    {"AdrGlobalGlobal", "MOV GLOBAL[0], 6\nADR R1, GLOBAL[GLOBAL[0]]", "int 6"},
    {"AdrLocalLocal", "MOV LOCAL[2], 3\nADR R1, LOCAL[LOCAL[2]]", "int 37"},
    {"AdrInnerNotInteger", "MOV R2, \"5\"\nADR R1, GLOBAL[R2]", "", "ADR error"},
    {"AdrMissingCell", "ADR R1, GLOBAL[1000]", "", "ADR error"},
    {"AdrMarkerIsNoIndex", "ADR R1, GLOBAL[LOCAL[1]]", "", "ADR error"},
    {"AdrOtherFormGivesZero", "MOV R1, 9\nADR R1, GLOBAL[SP]", "int 0"},

    {"OperandGlobalRegister", "MOV GLOBAL[2], 5\nMOV R2, 2\nMOV R1, GLOBAL[R2]", "int 5"},
    {"OperandGlobalGlobal", "MOV GLOBAL[0], 2\nMOV GLOBAL[2], 7\nMOV R1, GLOBAL[GLOBAL[0]]",
     "int 7"},
    {"OperandLocal", "MOV GLOBAL[37], 9\nMOV R1, LOCAL[3]", "int 9"},
    {"OperandLocalRegister", "MOV GLOBAL[37], 9\nMOV R3, 3\nMOV R1, LOCAL[R3]", "int 9"},
    {"OperandLocalGlobal", "MOV GLOBAL[0], 3\nMOV GLOBAL[37], 9\nMOV R1, LOCAL[GLOBAL[0]]",
     "int 9"},
    {"OperandLocalLocal", "MOV LOCAL[2], 3\nMOV LOCAL[3], 4\nMOV R1, LOCAL[LOCAL[2]]", "int 4"},
    {"OperandGlobalLocal", "MOV LOCAL[2], 5\nMOV GLOBAL[5], 6\nMOV R1, GLOBAL[LOCAL[2]]", "int 6"},
    {"OperandStack", "PUSH 4\nPUSH 5\nMOV R1, GLOBAL[SP+1]\nPOPN 2", "int 4"},
    {"OperandInnerFloatReadsZero", "MOV R2, 1.0\nMOV R1, 3\nMOV R1, GLOBAL[R2]", "int 0"},
    {"OperandInnerFloatNotWritable", "MOV R2, 1.0\nMOV GLOBAL[R2], 1", "", ""},
    {"OperandBadRegisterReadsZero", "MOV R1, 3\nMOV R1, R9", "int 0"},
    {"OperandBadRegisterNotWritable", "MOV R9, 1", "", ""},
    {"OperandNegativeIndexReadsZero", "MOV R2, -1\nMOV R1, 3\nMOV R1, GLOBAL[R2]", "int 0"},

    {"NopAndSignal", "NOP\nSIGNAL 15, 3\nMOV R1, 1", "int 1"},
    {"WaitIndex", "WAIT 16", "", "WAIT index error"},
    {"WaitNegative", "WAIT -1", "", "WAIT index error"},
    {"WaitPassesWhenClear", "MOV R1, 2\nWAIT 0", "int 2"},
    {"SignalIndex", "SIGNAL 16, 1", "", "SIGNAL ERROR"},
    {"SignalValueType", "MOV R2, 1.0\nSIGNAL 1, R2", "", "SIGNAL ERROR"},
    {"BpxWithoutBreakpoints", "BPX\nMOV R1, 3", "int 3"},
};

// The prefix and the suite name, Instructions and Control, together with the row's name allow a
// single row to be selected with a GoogleTest filter. The prefix may be the same as in the
// arithmetic tests because the suite name differs; a second instantiation of Control would need
// its own prefix.
INSTANTIATE_TEST_SUITE_P(Instructions, Control, ::testing::ValuesIn(controlCases), caseName);

}  // namespace
