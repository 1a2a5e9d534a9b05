#pragma once
// The script machine's interpreter: the dispatch loop over a program's decoded entries
// (machine_dispatch.cpp, which VirtualMachine::run calls for the current thread) and the
// instructions one at a time (instructions.cpp), which the loop uses for every operand form
// it has no handler of its own for. Integer and float instructions allocate nothing, and
// operands that are only read are used in place.

#include <cstdint>

#include "script/machine/decoded_program.h"
#include "script/machine/value_cell.h"

struct VirtualMachine;

// Runs the machine's current thread under the budget (negative: unlimited); returns a
// RunResult code.
int32_t executeInstructions(VirtualMachine& machine, int32_t budget);

// What one instruction did.
enum StepOutcome : int32_t {
    StepNext = 0,  // go on with the instruction after it
    StepJump = 1,  // ip holds the next offset (-1: the thread ends)
    StepFail = 2,  // a runtime error; message holds its text ("" for none of its own)
};

// Executes one decoded instruction of the current thread with its registers and pointers. Not
// for CALL of a host entry, WAIT and BPX, which only the loop runs. On entry ip is set to the
// instruction's offset.
int32_t executeInstruction(VirtualMachine& vm, const MachineOp& op, ValueCell* regs, int32_t& sp,
                           int32_t& bp, int32_t& ip, const char*& message);
