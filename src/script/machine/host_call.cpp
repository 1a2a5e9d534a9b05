// The host side of the machine: registering native functions by name (the operations a host
// function uses on its caller, arguments at SP, result in R1 and sleep, are inline in
// virtual_machine.h).

#include "script/machine/host_call.h"

#include <cstring>

#include "script/machine/virtual_machine.h"

bool VirtualMachine::registerHost(const char* name, HostFunction function, void* user) {
    if (!name) return false;
    char wanted[48];
    int32_t n = 0;
    for (; name[n]; ++n) {
        if (n >= 47) return false;  // no entry holds a name that long
        char c = name[n];
        wanted[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    wanted[n] = 0;
    for (int32_t k = 0; k < hostCount; ++k) {
        // The entry keeps the program's '$'; the comparison starts after it.
        if (hosts[k].name[0] != 0 && std::strcmp(hosts[k].name + 1, wanted) == 0) {
            hosts[k].function = function;
            hosts[k].user = user;
            return true;
        }
    }
    return false;
}
