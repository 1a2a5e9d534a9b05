// The host side of the machine: registering native functions by name (the operations a host
// function uses on its caller, arguments at SP, result in R1 and sleep, are inline in
// virtual_machine.h).

#include "script/machine/host_call.h"

#include <cstring>

#include "script/machine/virtual_machine.h"

namespace {

// The entry whose name (after its '$') equals the upper-cased name, or -1.
int32_t hostIndex(const VirtualMachine& vm, const char* name) {
    if (!name) return -1;
    char wanted[48];
    int32_t n = 0;
    for (; name[n]; ++n) {
        if (n >= 47) return -1;  // no entry holds a name that long
        char c = name[n];
        wanted[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    wanted[n] = 0;
    for (int32_t k = 0; k < vm.hostCount; ++k) {
        // The entry keeps the program's '$'; the comparison starts after it.
        if (vm.hosts[k].name[0] != 0 && std::strcmp(vm.hosts[k].name + 1, wanted) == 0) return k;
    }
    return -1;
}

}  // namespace

bool VirtualMachine::registerHost(const char* name, HostFunction function, void* user) {
    return registerAnswerHost(name, function, nullptr, user);
}

bool VirtualMachine::registerAnswerHost(const char* name, HostFunction function,
                                        HostAnswer answer, void* user) {
    const int32_t k = hostIndex(*this, name);
    if (k < 0) return false;
    hosts[k].function = function;
    hosts[k].user = user;
    if (k < vmAnswerHosts) hostAnswers[k] = HostShortWay{function ? answer : nullptr, function};
    return true;
}
