#pragma once
// HostCall: one entry of a machine's host table, the native function a program calls by name
// ($MoveLeft in assembly, a `host` declaration in QuarnScript). The game registers its eleven
// functions here, the command-line bench its test functions. A host function reads its
// arguments at the calling thread's SP without popping them, checks their types itself, may set
// R1 and the caller's sleep, and returns its cost: 0 is a failure (the machine halts with "CALL
// function crash"), 1 the normal cost, more is charged to the run's budget.
//
// A host function may start, stop or halt threads of its machine, but must not run, load or
// release the machine that calls it.
//
// The host-side operations (registerHost, currentThread, argument, setResult, sleep) are
// members of VirtualMachine; they are implemented in host_call.cpp.

#include <cstdint>

struct VirtualMachine;
struct ValueCell;

using HostFunction = int32_t (*)(VirtualMachine& machine, void* user);

// The short way for a host that only reads its arguments (and its own user value) and answers
// an integer in R1 at the normal cost: Map, MyX, Rand and the like. It gets the caller's cells
// from SP (args[0] the last pushed; count of them up to the top of the memory, so argument k
// exists when k < count) and touches nothing of the machine; false is a failure, as 0 is for a
// HostFunction. It is registered beside a HostFunction doing the same through the machine
// (registerAnswerHost), which runs wherever the short way does not apply.
using HostAnswer = bool (*)(const ValueCell* args, int64_t count, void* user, int32_t& answer);
// Host entries below this index can take the short way.
constexpr int32_t vmAnswerHosts = 16;
// An entry's short way and the function registered beside it: the short way holds only while
// the entry still calls that function (a debugger that puts its own in front of the host's
// sees every call).
struct HostShortWay {
    HostAnswer answer;
    HostFunction function;
};

struct HostCall {
    char name[48];  // as written in the program, with its '$', upper case, zero-terminated
    HostFunction function;
    void* user;
};
static_assert(sizeof(HostCall) == 64, "a host entry is the image's 64 bytes");
