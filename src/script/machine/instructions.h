#pragma once
// The script machine's interpreter: one loop that decodes each instruction straight from the
// code bytes and executes it (VirtualMachine::run calls it for the current thread). Integer and
// float instructions allocate nothing, and operands that are only read are used in place.

#include <cstdint>

struct VirtualMachine;

// Runs the machine's current thread under the budget (negative: unlimited); returns a
// RunResult code.
int32_t executeInstructions(VirtualMachine& machine, int32_t budget);
