// ortivex-cli run IMAGE: loads a bytecode image into a virtual machine with the bench host
// functions, boots it, starts its threads, runs or ticks it, and prints what the machine holds.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/value_text.h"
#include "script/machine/virtual_machine.h"

namespace {

std::string valueLine(const ValueCell& c) {
    switch (c.type) {
        case CellInteger:
            return intValueText(c.i);
        case CellFloat:
            return floatValueText(c.f);
        case CellString:
            return stringValueText(c.text(), static_cast<size_t>(c.textLength()));
        case CellMemory:
            return memoryValueText(c.mem.data, c.mem.size > 0 ? size_t(c.mem.size) : 0);
        default:
            return "type " + std::to_string(c.type);
    }
}

void keepDiagnostic(VirtualMachine& machine, const char* text) {
    static_cast<std::vector<std::string>*>(machine.reportUser)->push_back(text);
}

// The bench host functions. Each reads its arguments at SP without popping them.
int32_t hostPrint(VirtualMachine& machine, void*) {
    const ValueCell* cell = machine.argument(0);
    if (!cell) return 0;
    std::printf("print %s\n", valueLine(*cell).c_str());
    return 1;
}

int32_t hostSum(VirtualMachine& machine, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!machine.argumentInt(0, a) || !machine.argumentInt(1, b)) return 0;
    machine.setResult(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    return 1;
}

int32_t hostSleep(VirtualMachine& machine, void*) {
    int32_t time = 0;
    if (!machine.argumentInt(0, time)) return 0;
    machine.sleep(static_cast<uint32_t>(time));
    return 1;
}

int32_t hostCost(VirtualMachine& machine, void*) {
    int32_t cost = 0;
    return machine.argumentInt(0, cost) ? cost : 0;
}

int32_t hostThread(VirtualMachine& machine, void*) {
    machine.setResult(machine.currentThread());
    return 1;
}

bool inRange(long long v, long long low, long long high) {
    return v >= low && v <= high;
}

int runRun(CliArgs& args) {
    std::string exportName = "MAIN";
    long long budget = 100000000;
    long long ticks = -1;
    long long elapsed = 50;
    long long poolSize = 16777216;
    args.option("--export", exportName);
    args.intOption("--budget", budget);
    bool ticking = args.intOption("--ticks", ticks);
    args.intOption("--elapsed", elapsed);
    args.intOption("--pool", poolSize);
    std::vector<std::pair<int32_t, std::string>> extraThreads;
    for (const std::string& threadOption : args.options("--thread")) {
        const size_t eq = threadOption.find('=');
        const std::string index = threadOption.substr(0, eq == std::string::npos ? 0 : eq);
        char* end = nullptr;
        const long long k = std::strtoll(index.c_str(), &end, 10);
        if (eq == std::string::npos || index.empty() || *end != '\0' ||
            !inRange(k, INT_MIN, INT_MAX)) {
            return cliUsageError("run");
        }
        extraThreads.emplace_back(static_cast<int32_t>(k), threadOption.substr(eq + 1));
    }
    if (!args.positional(1, 1) || !inRange(budget, INT_MIN, INT_MAX) ||
        (ticking && !inRange(ticks, 0, INT_MAX)) || !inRange(elapsed, 0, UINT32_MAX) ||
        !inRange(poolSize, 1, UINT32_MAX)) {
        return cliUsageError("run");
    }

    std::string image;
    // A zeroed region keeps every run of the same image byte for byte the same.
    PoolRegion region;
    const bool haveRegion = region.create(static_cast<uint64_t>(poolSize), true);
    if (!readWholeFile(args.words[0], image) || !haveRegion) {
        return cliCannotRead(args.words[0], "load failed");
    }
    std::vector<std::string> diagnostics;
    VirtualMachine vm;
    vm.report = keepDiagnostic;
    vm.reportUser = &diagnostics;
    if (image.size() > UINT32_MAX ||
        !vm.load(&region.pool, reinterpret_cast<const uint8_t*>(image.data()),
                 static_cast<uint32_t>(image.size()))) {
        std::printf("load failed\n");
        return ExitUnreadable;
    }
    vm.registerHost("PRINT", hostPrint, nullptr);
    vm.registerHost("SUM", hostSum, nullptr);
    vm.registerHost("SLEEP", hostSleep, nullptr);
    vm.registerHost("COST", hostCost, nullptr);
    vm.registerHost("THREAD", hostThread, nullptr);

    const int32_t runBudget = static_cast<int32_t>(budget);
    if (vm.findExport("_BOOT") >= 0 && !vm.boot(runBudget)) {
        std::printf("boot failed\n");
        vm.release();
        return ExitUnreadable;
    }
    bool started = vm.start(0, exportName.c_str());
    for (size_t k = 0; started && k < extraThreads.size(); ++k) {
        started = vm.start(extraThreads[k].first, extraThreads[k].second.c_str());
    }
    if (!started) {
        std::printf("start failed\n");
        vm.release();
        return ExitUnreadable;
    }

    if (!ticking) {
        vm.current = 0;
        int32_t result = vm.run(runBudget);
        std::printf("result %d\n", result);
    } else {
        for (long long k = 0; k < ticks; ++k) vm.tick(static_cast<uint32_t>(elapsed));
        std::printf("ticks %lld\n", ticks);
    }
    for (const std::string& d : diagnostics) std::printf("diagnostic %s\n", d.c_str());
    for (int32_t t = 0; t < vm.threadCount; ++t) {
        const VmThread& th = vm.threads[t];
        std::printf("thread %d active %d sleep %u IP %d SP %d BP %d\n", t, th.active, th.sleep,
                    th.ip, th.sp, th.bp);
    }
    for (int32_t r = 0; r < vmRegisterCount; ++r) {
        std::printf("R%d %s\n", r, valueLine(vm.threads[0].registers[r]).c_str());
    }
    for (int32_t g = 0; g < vm.globalCells; ++g) {
        std::printf("G%d %s\n", g, valueLine(vm.cells[g]).c_str());
    }
    vm.release();
    return ExitOk;
}

CliRegistration run{"run",
                    "run IMAGE [--export NAME] [--budget N] [--ticks N] [--elapsed MS] "
                    "[--thread K=NAME] [--pool BYTES]",
                    "Runs a bytecode image in a virtual machine with the bench host functions.",
                    runRun};

}  // namespace
