// ortivex-cli run IMAGE: loads a bytecode image into a virtual machine with the bench host
// functions, boots it, starts its threads, runs or ticks it, and prints what the machine holds.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/value_text.h"
#include "script/machine/bytecode_image.h"
#include "script/machine/virtual_machine.h"

namespace {

// Shared by $PRINT, the register lines and the non-integer globals, so a value reads the same in
// each. A cell type without a case is shown by its number, as "type N".
std::string valueLine(const ValueCell& c) {
    switch (c.type) {
        case CellInteger:
            return intValueText(c.i);
        case CellFloat:
            return floatValueText(c.f);
        case CellString:
            return stringValueText(c.text(), static_cast<size_t>(c.textLength()));
        case CellMemory:
            // A negative size would turn into a huge size_t, so anything not above zero counts as
            // empty.
            return memoryValueText(c.mem.data, c.mem.size > 0 ? size_t(c.mem.size) : 0);
        default:
            return "type " + std::to_string(c.type);
    }
}

// Writes v in decimal at out, as std::to_string writes it, two digits at a time from the
// last; gives the end. Eleven bytes are always room enough.
char* writeDecimal(char* out, int32_t v) {
    // The two digits of n stand at offsets 2n and 2n + 1: for 42, '4' is at 84 and '2' at 85.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t u = static_cast<uint32_t>(v);
    if (v < 0) {
        *out++ = '-';
        // Negated as unsigned, because the lowest int32_t has no positive counterpart: -2147483648
        // becomes 2147483648 here without overflow.
        u = 0u - u;
    }
    // The digits are counted first, so the end is known and they can be filled in backwards. For
    // 1234 the loop sees 1234, 123 and 12, which makes length 4. No terminating zero is written.
    int32_t length = 1;
    for (uint32_t rest = u; rest >= 10; rest /= 10) ++length;
    char* const end = out + length;
    char* p = end;
    // Takes two digits per division: 12345 writes "45" and leaves 123, then writes "23" and leaves
    // 1 for the step below.
    while (u >= 100) {
        const uint32_t pair = (u % 100) * 2;
        u /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    // Here u is 0 to 99. A value under 10 must write a single digit, or a leading zero would
    // overwrite the byte before the number; this is also how 0 itself gets its one digit.
    if (u >= 10) {
        *--p = pairs[u * 2 + 1];
        *--p = pairs[u * 2];
    } else {
        *--p = static_cast<char>('0' + u);
    }
    return end;
}

// reportUser must point to the vector of strings that runRun installs next to this function. The
// text is copied into a string, so it need not outlive the call.
void keepDiagnostic(VirtualMachine& machine, const char* text) {
    static_cast<std::vector<std::string>*>(machine.reportUser)->push_back(text);
}

// The bench host functions. Each reads its arguments at SP without popping them.
int32_t hostPrint(VirtualMachine& machine, void*) {
    // The pointer is null when the argument cannot be had; the function then prints nothing and
    // returns 0.
    const ValueCell* cell = machine.argument(0);
    if (!cell) return 0;
    std::printf("print %s\n", valueLine(*cell).c_str());
    return 1;
}

int32_t hostSum(VirtualMachine& machine, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!machine.argumentInt(0, a) || !machine.argumentInt(1, b)) return 0;
    // Added as unsigned so that overflow wraps instead of being undefined: 2147483647 + 1 gives
    // -2147483648.
    machine.setResult(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    return 1;
}

int32_t hostSleep(VirtualMachine& machine, void*) {
    int32_t time = 0;
    if (!machine.argumentInt(0, time)) return 0;
    machine.sleep(static_cast<uint32_t>(time));
    return 1;
}

// The integer goes back as the function's return value, which is how a host call states its cost.
// No result is set, unlike in hostSum and hostThread.
int32_t hostCost(VirtualMachine& machine, void*) {
    int32_t cost = 0;
    return machine.argumentInt(0, cost) ? cost : 0;
}

int32_t hostThread(VirtualMachine& machine, void*) {
    machine.setResult(machine.currentThread());
    return 1;
}

// Both bounds are included. The parameters are long long so that INT_MIN and UINT32_MAX can both
// be passed unchanged.
bool inRange(long long v, long long low, long long high) {
    return v >= low && v <= high;
}

// Runs in fixed stages: options, load, boot, thread starts, then one run or the ticks, and last
// the printout of the machine. Once the image is loaded, each way out calls vm.release() first.
int runRun(CliArgs& args) {
    std::string exportName = "MAIN";
    long long budget = 100000000;
    long long ticks = -1;
    long long elapsed = 50;
    long long poolSize = 16777216;
    args.option("--export", exportName);
    args.intOption("--budget", budget);
    // Whether the option was given is kept apart from its value, since it selects between a single
    // run and the scheduler; the initial -1 is never used as a count.
    bool ticking = args.intOption("--ticks", ticks);
    args.intOption("--elapsed", elapsed);
    args.intOption("--pool", poolSize);
    std::vector<std::pair<int32_t, std::string>> extraThreads;
    for (const std::string& threadOption : args.options("--thread")) {
        // Splits at the first '=': "1=LOOP" gives index "1" and name "LOOP". Without an '=' the
        // index becomes empty and is refused below.
        const size_t eq = threadOption.find('=');
        const std::string index = threadOption.substr(0, eq == std::string::npos ? 0 : eq);
        char* end = nullptr;
        const long long k = std::strtoll(index.c_str(), &end, 10);
        // The whole index must be a number, so "1x" fails because end stops at the 'x'. A number
        // too long for strtoll comes back as its limit and fails the range test. A negative index
        // passes here and is reported when the thread is started.
        if (eq == std::string::npos || index.empty() || *end != '\0' ||
            !inRange(k, INT_MIN, INT_MAX)) {
            return cliUsageError("run");
        }
        extraThreads.emplace_back(static_cast<int32_t>(k), threadOption.substr(eq + 1));
    }
    if (!args.positional(1, 1)) return cliUsageError("run");
    // Names the first option out of range, or stays null. The budget may be negative, as -1 means
    // unlimited; ticks is tested only when given, because its default lies outside the range.
    const char* outOfRange = !inRange(budget, INT_MIN, INT_MAX)       ? "--budget"
                             : ticking && !inRange(ticks, 0, INT_MAX) ? "--ticks"
                             : !inRange(elapsed, 0, UINT32_MAX)       ? "--elapsed"
                             : !inRange(poolSize, 1, UINT32_MAX)      ? "--pool"
                                                                      : nullptr;
    if (outOfRange != nullptr) {
        args.problem = std::string("option ") + outOfRange + " is out of range";
        return cliUsageError("run");
    }

    const std::string& file = args.words[0];
    std::string image;
    if (!readWholeFile(file, image)) return cliCannotRead(file, "load failed");
    // A zeroed region keeps every run of the same image byte for byte the same.
    PoolRegion region;
    if (!region.create(static_cast<uint64_t>(poolSize), true)) {
        std::printf("load failed\n");
        std::fprintf(stderr, "ortivex-cli: no memory for a pool of %lld bytes\n", poolSize);
        return ExitUnreadable;
    }
    // Declared before vm, so it is destroyed after it and the pointer in reportUser stays valid
    // for the machine's whole life.
    std::vector<std::string> diagnostics;
    VirtualMachine vm;
    vm.report = keepDiagnostic;
    vm.reportUser = &diagnostics;
    // The size is tested before the cast, which would otherwise cut a larger file to its low 32
    // bits and load a fragment of it.
    if (image.size() > UINT32_MAX ||
        !vm.load(&region.pool, reinterpret_cast<const uint8_t*>(image.data()),
                 static_cast<uint32_t>(image.size()))) {
        std::printf("load failed\n");
        // An empty text means the checker found nothing wrong with the image, which leaves the
        // pool as the cause.
        std::string reason = imageRefusalText(image);
        if (reason.empty()) {
            // The image itself is sound: the machine could not take its memory from the pool.
            ImageView view;
            view.open(reinterpret_cast<const uint8_t*>(image.data()),
                      static_cast<uint32_t>(image.size()));
            // Shows how the cell count comes about: with 100 global cells, 2 threads and 256 stack
            // cells the text reads "612 cells (100 global + 2 threads x 256 stack)".
            reason = "pool too small for the image: --pool " + std::to_string(poolSize) +
                     " bytes cannot hold its " + std::to_string(view.memoryCells) + " cells (" +
                     std::to_string(view.header.globalCells) + " global + " +
                     std::to_string(view.header.threadCount) +
                     (view.header.threadCount == 1 ? " thread x " : " threads x ") +
                     std::to_string(view.header.stackCells) + " stack), its code and tables";
        }
        std::fprintf(stderr, "ortivex-cli: %s: %s\n", file.c_str(), reason.c_str());
        return ExitUnreadable;
    }
    // The exports and the thread count, for naming why a start fails.
    ImageView view;
    // The result needs no test, because vm.load has already accepted the same bytes.
    view.open(reinterpret_cast<const uint8_t*>(image.data()), static_cast<uint32_t>(image.size()));
    // Raises a to z to capitals in the wanted name before comparing, so "main" finds an export
    // MAIN. The image's own names are compared as they stand.
    auto hasExport = [&view](const std::string& name) {
        std::string wanted = name;
        for (char& c : wanted) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        for (uint32_t e = 0; e < view.header.exportCount; ++e) {
            if (wanted == view.exportName(e)) return true;
        }
        return false;
    };
    auto exportList = [&view]() {
        std::string names;
        for (uint32_t e = 0; e < view.header.exportCount; ++e) {
            names += (e == 0 ? "" : ", ") + std::string(view.exportName(e));
        }
        return names.empty() ? std::string("none") : names;
    };
    // Registered before the boot below, since _BOOT is program code too and may call them.
    vm.registerHost("PRINT", hostPrint, nullptr);
    vm.registerHost("SUM", hostSum, nullptr);
    vm.registerHost("SLEEP", hostSleep, nullptr);
    vm.registerHost("COST", hostCost, nullptr);
    vm.registerHost("THREAD", hostThread, nullptr);

    const int32_t runBudget = static_cast<int32_t>(budget);
    // An image without _BOOT goes straight on to the starts. The budget is passed by value, so the
    // boot does not use up any of the later run's share.
    if (vm.findExport("_BOOT") >= 0 && !vm.boot(runBudget)) {
        std::printf("boot failed\n");
        std::fprintf(stderr,
                     "ortivex-cli: %s: _BOOT did not return within the budget of %d "
                     "instructions (--budget)\n",
                     file.c_str(), runBudget);
        vm.release();
        return ExitUnreadable;
    }
    // Thread 0 comes first, then the --thread options in the order given. An extra "--thread
    // 0=NAME" therefore meets a thread that is already started and fails with that reason.
    std::vector<std::pair<int32_t, std::string>> starts{{0, exportName}};
    starts.insert(starts.end(), extraThreads.begin(), extraThreads.end());
    std::vector<int32_t> running;
    for (const auto& [index, name] : starts) {
        if (vm.start(index, name.c_str())) {
            running.push_back(index);
            continue;
        }
        std::string reason;
        // The tests go from the name to the index to a repeated start, and the first that fits is
        // reported. The negative test must precede the cast, which would turn -1 into a large
        // thread number. The last branch covers a refusal that none of them explains.
        if (!hasExport(name)) {
            reason = "no such export " + name + " (the image exports: " + exportList() + ")";
        } else if (index < 0 || static_cast<uint32_t>(index) >= view.header.threadCount) {
            reason = "thread " + std::to_string(index) + " does not exist: the image has " +
                     std::to_string(view.header.threadCount) + " thread" +
                     (view.header.threadCount == 1 ? "" : "s") + " (.THREAD)";
        } else if (std::find(running.begin(), running.end(), index) != running.end()) {
            reason = "thread " + std::to_string(index) + " is already started";
        } else {
            reason = "the machine refused to start thread " + std::to_string(index);
        }
        std::printf("start failed\n");
        std::fprintf(stderr, "ortivex-cli: %s: %s\n", file.c_str(), reason.c_str());
        vm.release();
        return ExitUnreadable;
    }

    if (!ticking) {
        // run() takes no thread number, so thread 0 is selected through vm.current, whatever other
        // threads were started above.
        vm.current = 0;
        int32_t result = vm.run(runBudget);
        std::printf("result %d\n", result);
    } else {
        // Each tick passes the same elapsed time: 20 ticks at the default 50 add up to 1000 ms.
        // With --ticks 0 no tick runs and the state after the starts is printed.
        for (long long k = 0; k < ticks; ++k) vm.tick(static_cast<uint32_t>(elapsed));
        std::printf("ticks %lld\n", ticks);
    }
    // Held back until now so that the diagnostics follow the result or ticks line, whereas $PRINT
    // writes its lines while the program runs.
    for (const std::string& d : diagnostics) std::printf("diagnostic %s\n", d.c_str());
    for (int32_t t = 0; t < vm.threadCount; ++t) {
        const VmThread& th = vm.threads[t];
        std::printf("thread %d active %d sleep %u IP %d SP %d BP %d\n", t, th.active, th.sleep,
                    th.ip, th.sp, th.bp);
    }
    for (int32_t r = 0; r < vmRegisterCount; ++r) {
        std::printf("R%d %s\n", r, valueLine(vm.threads[0].registers[r]).c_str());
    }
    // A program may leave hundreds of thousands of globals: the lines are written straight
    // into one large buffer, integers without going through printf, and it goes out whole
    // whenever it is nearly full.
    // Left uninitialised: a machine with few globals touches only the buffer's first page.
    const size_t bufferSize = size_t{1} << 20;
    // Holds 1 MiB. Because it starts uninitialised, only the bytes between bufferStart and out may
    // ever be written out.
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    char* const bufferStart = buffer.get();
    char* const bufferEnd = bufferStart + bufferSize;
    char* out = bufferStart;
    // Room for the longest integer line: G, eleven digits, " int ", eleven more and a newline.
    const ptrdiff_t integerLine = 32;
    for (int32_t g = 0; g < vm.globalCells; ++g) {
        const ValueCell& c = vm.cells[g];
        // The reserve is what lets the code below write without further checks: the longest
        // integer line takes 1 + 11 + 5 + 11 + 1 = 29 bytes, within the 32 kept free. A longer
        // prefix or number format would need a larger integerLine.
        if (bufferEnd - out < integerLine) {
            std::fwrite(bufferStart, 1, static_cast<size_t>(out - bufferStart), stdout);
            out = bufferStart;
        }
        *out++ = 'G';
        out = writeDecimal(out, g);
        // Builds the line in place, for instance "G7 int 42", and must keep the form valueLine
        // gives integers, since the registers are printed through that.
        if (c.type == CellInteger) {
            std::memcpy(out, " int ", 5);
            out = writeDecimal(out + 5, c.i);
            *out++ = '\n';
            continue;
        }
        const std::string text = ' ' + valueLine(c) + '\n';
        size_t done = 0;
        // A string or memory value can be longer than the space left, or than the whole buffer, so
        // it is copied in pieces. With 5 bytes free, a 20-byte text puts in 5, empties the buffer
        // and puts in the other 15.
        while (done < text.size()) {
            // Emptied only when full and with text still to come, so each piece has at least one
            // byte and the loop always advances.
            if (out == bufferEnd) {
                std::fwrite(bufferStart, 1, bufferSize, stdout);
                out = bufferStart;
            }
            const size_t piece = std::min(text.size() - done, static_cast<size_t>(bufferEnd - out));
            std::memcpy(out, text.data() + done, piece);
            out += piece;
            done += piece;
        }
    }
    // Writes what is left, which may be nothing. fwrite and the earlier printf calls share
    // stdout's buffer, so the globals still come after the registers.
    std::fwrite(bufferStart, 1, static_cast<size_t>(out - bufferStart), stdout);
    // Released only now, because the loops above read the registers and cells from the machine's
    // own memory.
    vm.release();
    return ExitOk;
}

CliRegistration run{
    "run",
    "run IMAGE [--export NAME] [--budget N] [--ticks N] [--elapsed MS] "
    "[--thread K=NAME] [--pool BYTES]",
    "Runs a bytecode image in a virtual machine with the bench host functions.", runRun,
    "options:\n"
    "  --export NAME     the export thread 0 starts at (default MAIN)\n"
    "  --budget N        instructions the single run (and _BOOT) may execute;\n"
    "                    -1 is unlimited (default 100000000)\n"
    "  --ticks N         instead of one run, N ticks of the thread scheduler\n"
    "  --elapsed MS      milliseconds each tick passes to sleeping threads\n"
    "                    (default 50)\n"
    "  --thread K=NAME   also start thread K at export NAME (repeatable)\n"
    "  --pool BYTES      size of the machine's memory pool (default 16777216)\n"
    "\n"
    "The image's _BOOT (global initialisers) runs first when it is exported.\n"
    "Bench host functions: $PRINT prints \"print VALUE\" for the cell at SP;\n"
    "$SUM sets R1 to the sum of the integers at SP and SP+1; $SLEEP sleeps the\n"
    "thread for the integer at SP; $COST costs that integer; $THREAD sets R1 to\n"
    "the calling thread's index. A QuarnScript program declares them, e.g.\n"
    "\"host int sum(int a, int b);\".\n"
    "\n"
    "Output lines, in order:\n"
    "  print VALUE          printed by $PRINT while the program runs\n"
    "  result R             without --ticks: the run's result code\n"
    "                       (see docs/assembly.md, \"Running\")\n"
    "  ticks N              with --ticks\n"
    "  diagnostic TEXT      each runtime error or report of the machine\n"
    "  thread T active A sleep S IP I SP P BP B\n"
    "                       per thread: A 1 while it runs, S milliseconds of\n"
    "                       sleep left, its instruction, stack and base pointers\n"
    "  R0 VALUE ... R7 VALUE  thread 0's registers\n"
    "  G0 VALUE ...         every global cell\n"
    "VALUE is \"int 42\", \"float 3.5\", \"string \\\"text\\\"\" or \"memory @0aff@\".\n"
    "\n"
    "Failures (exit 2; standard error names the reason): load failed (not an\n"
    "image, a damaged one, a pool too small), boot failed (_BOOT did not return\n"
    "within the budget), start failed (no such export, no such thread).\n"};

}  // namespace
