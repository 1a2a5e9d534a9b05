// Fuzz target for the assembler on arbitrary text: the text is assembled in a roomy pool and in
// a small one (so that running out of memory is exercised); an accepted text must give an image
// the loader accepts, whose code decodes to its end without label references; the pool must be
// empty again afterwards. The same bytes, given a valid checksum, also go through the loader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/assembler/assembler.h"
#include "script/machine/bytecode_image.h"
#include "script/machine/opcodes.h"

namespace {

// One region for every run; a pool over it starts empty whatever the last run left.
uint8_t* region() {
    static std::vector<uint8_t> bytes(1u << 22);
    return bytes.data();
}

void assembleIn(uint32_t poolSize, const std::string& text) {
    MemoryPool pool;
    pool.create(region(), poolSize);
    ByteBuffer out;
    out.init(&pool);
    AssemblyError error;
    bool ok = assemble(&pool, text.c_str(), out, &error);
    if (!ok) {
        if (out.size != 0 || pool.liveCount != 0 || error.reason[0] == 0) __builtin_trap();
        return;
    }
    if (pool.liveCount != 1) __builtin_trap();
    std::vector<uint8_t> image(out.data, out.data + out.size);
    out.release();
    ImageView view;
    if (!view.open(image.data(), static_cast<uint32_t>(image.size()))) __builtin_trap();
    if (image.size() != view.header.imageLength()) __builtin_trap();
    for (uint32_t ip = 0; ip < view.header.codeSize;) {
        DecodedInstruction d;
        if (!decodeInstruction(view.code, view.header.codeSize, ip, d)) __builtin_trap();
        for (int32_t k = 0; k < d.operandCount; ++k) {
            if (d.kinds[k] == KindLabel) __builtin_trap();
        }
        ip += static_cast<uint32_t>(d.length);
    }
    if (pool.liveCount != 0 || !pool.consistent()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    assembleIn(1u << 22, text);
    assembleIn(2048 + 256 * (size > 0 ? data[0] : 0), text);

    // The loader on the raw bytes, with the checksum made right so the later checks are reached.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 8) sealImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ImageView view;
    if (view.open(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        for (uint32_t i = 0; i < view.header.exportCount; ++i) (void)view.exportAddress(i);
        for (uint32_t i = 0; i < view.header.hostCount; ++i) (void)view.hostName(i);
    }
    return 0;
}
