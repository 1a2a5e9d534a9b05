#pragma once
// The contest limits a published program must meet, checked on the compiled image by the join
// page, the server and ortivex-cli in one order. A failure is named by its text key.

#include <cstdint>

constexpr uint32_t contestGlobalCells = 1024;
constexpr uint32_t contestStackCells = 256;
constexpr uint32_t contestImageBytes = 32768;
// A source file of this many bytes or more is refused before it is compiled.
constexpr uint32_t contestSourceBytes = 0x4000;

// The text the join page shows for a source file it refuses for its size ("size too large(>32kb)",
// the key names 32 KB although the limit is 16,384 bytes), or null when the size is accepted.
const char* contestSourceFailure(uint64_t sourceBytes);

// The text key of the first limit the image breaks ("join.quarnscript limit",
// "join.heap overflow", "join.stack overflow", "join.size too large"), or null when it meets
// them all. The image must be at least a header long.
const char* contestLimitFailure(const uint8_t* image, uint32_t size);
