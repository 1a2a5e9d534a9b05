// The system's entropy through getrandom, which blocks only until the system's pool has been
// seeded once after boot.

#include "platform/entropy.h"

#include <sys/random.h>

#include <cerrno>

bool entropyFill(void* out, int32_t n) {
    if (n < 0) return false;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    int32_t filled = 0;
    while (filled < n) {
        ssize_t got = getrandom(bytes + filled, static_cast<size_t>(n - filled), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += static_cast<int32_t>(got);
    }
    return true;
}
