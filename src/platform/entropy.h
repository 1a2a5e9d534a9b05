#pragma once
// The system's entropy: random bytes nobody outside the process can predict, for the server's
// handshake challenges and the seeding of its random state at every start.

#include <cstdint>

// Fills n bytes from the system's entropy source; false when it gives none (the bytes are then
// unspecified).
bool entropyFill(void* out, int32_t n);
