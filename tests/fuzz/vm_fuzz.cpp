// Fuzz target for the virtual machine on images from the network. The first input byte picks
// the form of the rest:
//   0  raw image bytes (the checksum made right, so that every later check is reached);
//   1  a well-formed image built from the bytes: small header counts, exports, hosts, strings,
//      memory constants, and the remaining bytes as code;
//   2  one of a few assembled programs with (offset, byte) patches applied to its code;
//   3  one of a few compiled QuarnScript programs (loops over indexed cells, calls with stack
//      frames, float arithmetic: the sequences the machine runs as fused steps), patched the
//      same way.
// A loaded machine gets host functions registered, is booted with a bound, has its threads
// started at its exports, is ticked and run under budgets, and is released. Whatever happens,
// the pool must afterwards be empty and consistent, and a refused image must not have touched
// it at all. The sanitizers catch any access outside the machine.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/compiler/build_pipeline.h"
#include "script/machine/bytecode_image.h"
#include "script/machine/virtual_machine.h"

namespace {

constexpr uint32_t poolSize = 1u << 17;

uint8_t* region() {
    static std::vector<uint8_t> bytes(poolSize);
    return bytes.data();
}

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u16() { return byte() | uint32_t{byte()} << 8; }
};

int32_t hostArgs(VirtualMachine& vm, void*) {
    int32_t a = 0;
    int32_t b = 0;
    if (!vm.argumentInt(0, a) || !vm.argumentInt(1, b)) return 0;
    vm.setResult(a ^ b);
    return 1;
}
int32_t hostCost(VirtualMachine& vm, void*) {
    const ValueCell* c = vm.argument(0);
    return c && c->isInteger() ? c->i : 3;
}
int32_t hostSleep(VirtualMachine& vm, void*) {
    vm.sleep(40);
    return 1;
}
int32_t hostStop(VirtualMachine& vm, void*) {
    vm.stop(vm.currentThread());
    return 1;
}
int32_t hostStart(VirtualMachine& vm, void*) {
    vm.start((vm.currentThread() + 1) % (vm.threadCount > 0 ? vm.threadCount : 1), "B");
    return 2;
}

const char* const exportNames[] = {"_BOOT", "MAIN", "A", "B"};
const char* const hostNames[] = {"$ARGS", "$COST", "$SLEEP", "$STOP", "$START", "$NONE"};

// Loads, drives and releases a machine over a fresh pool.
void exercise(const std::vector<uint8_t>& image, uint8_t seed) {
    MemoryPool pool;
    pool.create(region(), poolSize);
    const uint32_t freeBefore = pool.freeSize;
    VirtualMachine vm;
    if (!vm.load(&pool, image.empty() ? nullptr : image.data(),
                 static_cast<uint32_t>(image.size()))) {
        if (pool.liveCount != 0 || pool.freeSize != freeBefore || vm.cells) __builtin_trap();
        return;
    }
    vm.registerHost("args", hostArgs, nullptr);
    vm.registerHost("cost", hostCost, nullptr);
    vm.registerHost("sleep", hostSleep, nullptr);
    vm.registerHost("stop", hostStop, nullptr);
    vm.registerHost("start", hostStart, nullptr);
    vm.breakpoints.enabled = (seed & 1) != 0;
    vm.setBreakpoint(0, seed);
    vm.boot(2000);
    for (int32_t t = 0; t < vm.threadCount && t < 4; ++t) {
        vm.start(t, exportNames[(t + seed) % 4]);
    }
    vm.tick(seed);
    if (vm.halted && (seed & 2)) vm.resume();
    vm.current = 0;
    vm.run(1000);
    vm.tick(50);
    vm.stop(0);
    vm.release();
    if (pool.liveCount != 0 || !pool.consistent()) __builtin_trap();
}

// Form 1: a well-formed image whose parts come from the input.
std::vector<uint8_t> buildImage(Reader& in) {
    ImageHeader h;
    h.globalCells = in.byte() % 24;
    h.stackCells = in.byte() % 40;
    h.threadCount = 1 + in.byte() % 3;
    h.exportCount = 1 + in.byte() % 4;
    h.hostCount = in.byte() % 7;
    std::vector<uint8_t> exports(h.exportCount * imageExportEntrySize);
    for (uint32_t e = 0; e < h.exportCount; ++e) {
        const char* name = exportNames[in.byte() % 4];
        std::memcpy(&exports[e * imageExportEntrySize], name, std::strlen(name));
        writeImageU32(&exports[e * imageExportEntrySize + imageNameFieldSize], in.u16() % 512);
    }
    std::vector<uint8_t> hosts(h.hostCount * imageHostEntrySize);
    for (uint32_t k = 0; k < h.hostCount; ++k) {
        const char* name = hostNames[in.byte() % 6];
        std::memcpy(&hosts[k * imageHostEntrySize], name, std::strlen(name));
    }
    std::vector<uint8_t> strings(in.byte() % 24);
    for (uint8_t& b : strings) b = in.byte() % 4 == 0 ? 0 : in.byte();
    if (!strings.empty()) strings.back() = 0;
    std::vector<uint8_t> memory;
    for (uint32_t m = in.byte() % 4; m > 0; --m) {
        uint32_t count = in.byte() % 9;
        uint8_t field[4];
        writeImageU32(field, count);
        memory.insert(memory.end(), field, field + 4);
        for (uint32_t k = 0; k < count; ++k) memory.push_back(in.byte());
    }
    std::vector<uint8_t> code(in.p, in.p + in.n);
    h.stringSize = static_cast<uint32_t>(strings.size());
    h.memorySize = static_cast<uint32_t>(memory.size());
    h.codeSize = static_cast<uint32_t>(code.size());
    h.layOut();
    std::vector<uint8_t> image(imageHeaderSize);
    h.write(image.data());
    for (const std::vector<uint8_t>* part : {&exports, &hosts, &strings, &memory, &code}) {
        image.insert(image.end(), part->begin(), part->end());
    }
    sealImage(image.data(), static_cast<uint32_t>(image.size()));
    return image;
}

// Form 2: assembled programs that use every family of instructions, to be patched.
const char* const programs[] = {
    ".GLOBAL 6\n.STACK 24\n.THREAD 2\nEXPORT FUNCTION _BOOT:\nMOV GLOBAL[0], \"seed\"\n"
    "MOV GLOBAL[1], @0102@\nSIGNAL 1, 1\nRET\nEXPORT FUNCTION MAIN:\nPUSH BP\nMOV BP, SP\n"
    "SUB SP, 3\nMOV LOCAL[1], 7\nMOV R1, LOCAL[1]\nADD R1, 2.5\nMUL R1, R1\nINT R1\n"
    "STRFRI R2, R1\nSTRCAT GLOBAL[0], R2\nSTRREP GLOBAL[0], \"e\", \"ee\"\nSTRLEN R3, GLOBAL[0]\n"
    "JL R3, 40, MAIN\nMOV SP, BP\nPOP BP\nRET\nEXPORT FUNCTION B:\nSIGNAL 1, 0\nWAIT 1\n"
    "CALL $ARGS\nJMP B\n",
    ".GLOBAL 4\n.STACK 16\nEXPORT FUNCTION MAIN:\nMOV R1, 0\nMEMSET R1, 5, 65\nMEMCAT R1, R1\n"
    "MEMFIND R2, R1, @4100@\nMEMTRM R1, 1, 4\nMEMTSTR R1\nSTRTMEM R1\nMEMBYTE R3, 2, R1\n"
    "STRSET R4, 20, 66\nSTRCHR R5, R4, 0\nSTRCUT R4, 0, 3\nSTRFIND R6, R4, \"B\"\n"
    "DATACPY 0, 1, 2\nADR R7, GLOBAL[R3]\nPOW R3, 3\nSIN R2, R3\nCOS R2, 45.0\nLGE R1, R2, R3\n"
    "LGZ R1\nPUSH 5\nPUSH 6\nCALL $COST\nPOPN 2\nCALL $SLEEP\nJMP MAIN\n",
    ".GLOBAL 2\n.STACK 8\n.THREAD 3\nEXPORT FUNCTION A:\nCALL F\nCALL $START\nCALL $STOP\n"
    "RET\nF:\nPUSH \"x\"\nPOP GLOBAL[1]\nSTRTOF R1, \"2.5\"\nSTRFRF R2, R1\nSTRTOI R3, \"12\"\n"
    "DIV R3, 5\nMOD R3, 2\nSHL R3, 3\nSHR R3, 1\nAND R3, 7\nOR R3, 1.0\nXOR R3, 2\nANDL R3, 1\n"
    "ORL R3, 0\nNEG R3\nINV R3\nNOT R3\nFLT R3\nASC R4, \"A\"\nJE R4, 65, G\nBPX\nG:\nRET\n"
    "EXPORT FUNCTION B:\nJMP A\nEXPORT FUNCTION _BOOT:\nRET\n",
};

// Form 3: small compiled programs; the compiler's own instruction sequences.
const char* const sources[] = {
    "#name \"main\"\nint flags[41];\nexport int main() {\n    int i, j, count;\n"
    "    for (i = 2; i <= 40; i++) flags[i] = 1;\n    count = 0;\n"
    "    for (i = 2; i <= 40; i++) {\n        if (flags[i]) {\n            count++;\n"
    "            for (j = i + i; j <= 40; j = j + i) flags[j] = 0;\n        }\n    }\n"
    "    return count;\n}\n",
    "#name \"main\"\nint fib(int n) {\n    if (n < 2) return n;\n"
    "    return fib(n - 1) + fib(n - 2);\n}\nexport int main() {\n    return fib(9);\n}\n",
    "#name \"main\"\nexport int main() {\n    int i, s;\n    float f;\n    s = 0;\n"
    "    f = 0.5;\n    for (i = 0; i < 300; i++) {\n        s = s + (i % 10) * (i % 10) % 7;\n"
    "        f = f * 1.5 - i / 4;\n    }\n    return s;\n}\n",
};

std::vector<uint8_t> buildSource(const char* text) {
    std::vector<uint8_t> scratch(1u << 22);
    MemoryPool pool;
    pool.create(scratch.data(), static_cast<uint32_t>(scratch.size()));
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    if (!job.init(&pool) || !job.addSource(text) || !job.build(image)) __builtin_trap();
    std::vector<uint8_t> bytes(image.data(), image.data() + image.size());
    image.release();
    job.release();
    return bytes;
}

const std::vector<std::vector<uint8_t>>& compiledImages() {
    static std::vector<std::vector<uint8_t>> images = [] {
        std::vector<std::vector<uint8_t>> all;
        for (const char* text : sources) all.push_back(buildSource(text));
        return all;
    }();
    return images;
}

const std::vector<std::vector<uint8_t>>& seedImages() {
    static std::vector<std::vector<uint8_t>> images = [] {
        std::vector<std::vector<uint8_t>> all;
        std::vector<uint8_t> scratch(1u << 22);
        for (const char* text : programs) {
            MemoryPool pool;
            pool.create(scratch.data(), static_cast<uint32_t>(scratch.size()));
            ByteBuffer out;
            out.init(&pool);
            if (!assemble(&pool, text, out)) __builtin_trap();
            all.emplace_back(out.data, out.data + out.size);
            out.release();
        }
        return all;
    }();
    return images;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    Reader in{data + 1, size - 1};
    const uint8_t seed = size > 1 ? data[size - 1] : 0;
    switch (data[0] % 4) {
        case 0: {
            std::vector<uint8_t> image(in.p, in.p + in.n);
            if (image.size() >= 8) sealImage(image.data(), static_cast<uint32_t>(image.size()));
            exercise(image, seed);
            break;
        }
        case 1:
            exercise(buildImage(in), seed);
            break;
        default: {
            const bool compiled = data[0] % 4 == 3;
            std::vector<uint8_t> image =
                compiled ? compiledImages()[in.byte() % 3] : seedImages()[in.byte() % 3];
            ImageView view;
            view.open(image.data(), static_cast<uint32_t>(image.size()));
            const uint32_t codeOffset = view.header.codeOffset;
            const uint32_t codeSize = view.header.codeSize;
            while (in.n >= 3 && codeSize > 0) {
                uint32_t at = in.u16() % codeSize;
                image[codeOffset + at] = in.byte();
            }
            sealImage(image.data(), static_cast<uint32_t>(image.size()));
            exercise(image, seed);
            break;
        }
    }
    return 0;
}
