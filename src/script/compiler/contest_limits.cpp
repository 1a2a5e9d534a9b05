// Contest limits in the join page's order: constant tables first (a published program may hold
// no string or memory constants), then globals, stack and the image size.

#include "script/compiler/contest_limits.h"

#include "script/machine/bytecode_image.h"

const char* contestLimitFailure(const uint8_t* image, uint32_t size) {
    if (!image || size < imageHeaderSize) return "join.size too large";
    ImageHeader header;
    header.read(image);
    if (header.stringSize != 0 || header.memorySize != 0) return "join.quarnscript limit";
    if (header.globalCells > contestGlobalCells) return "join.heap overflow";
    if (header.stackCells > contestStackCells) return "join.stack overflow";
    if (size > contestImageBytes) return "join.size too large";
    return nullptr;
}

const char* contestSourceFailure(uint64_t sourceBytes) {
    return sourceBytes >= contestSourceBytes ? "size too large(>32kb)" : nullptr;
}
