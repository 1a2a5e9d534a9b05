// DynString growth and placeholder formatting. Every growth takes a new block of the next power
// of two above the new length; format always takes a fresh block sized by the measuring pass.

#include "runtime/dyn_string.h"

#include <cstring>

#include "runtime/byte_buffer.h"
#include "runtime/conversion.h"

namespace {

// Allocates a block for the given capacity (the pool rounds it up to 8).
char* takeBlock(MemoryPool* pool, int32_t capacity) {
    return static_cast<char*>(pool->allocate(static_cast<uint32_t>(capacity)));
}

// Formats one argument into scratch; returns its length, or -1 for an unknown tag.
int32_t printArgument(const FormatArg& arg, int32_t precision, char* scratch, const char*& piece) {
    piece = scratch;
    switch (arg.tag) {
        case FormatArg::Integer: {
            int32_t n = intToText(arg.value.i, scratch, 64);
            scratch[n] = 0;
            return n;
        }
        case FormatArg::Float: {
            int32_t n = floatToText(arg.value.f, scratch, 64, precision);
            if (n == 0) n = static_cast<int32_t>(std::strlen(scratch));
            return n;
        }
        case FormatArg::Text:
            piece = arg.value.s ? arg.value.s : "";
            return static_cast<int32_t>(std::strlen(piece));
        default:
            return -1;
    }
}

}  // namespace

int32_t formatIntoArgs(char* dest, int32_t size, const char* format, const FormatArg* args) {
    const bool measuring = dest == nullptr || size == 0;
    if (!measuring) std::memset(dest, 0, static_cast<size_t>(size));
    if (!format) return 0;
    int32_t written = 0;
    int32_t precision = 3;
    char scratch[64];
    for (const char* p = format; *p;) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '8') {
            const FormatArg& arg = args[p[1] - '1'];
            p += 2;
            if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
                precision = p[1] - '0';
                p += 2;
            }
            const char* piece = nullptr;
            int32_t n = printArgument(arg, precision, scratch, piece);
            // An unknown tag stops formatting: the result is 0, whatever was written stays.
            if (n < 0) return 0;
            if (measuring) {
                written += n;
                continue;
            }
            if (static_cast<int64_t>(written) + n >= size) return written;
            std::memcpy(dest + written, piece, static_cast<size_t>(n));
            written += n;
            continue;
        }
        // Literal bytes are written without a size test: callers size their buffers for the
        // literal text. A write that would pass the end still stops, to keep memory intact.
        if (!measuring) {
            if (written >= size - 1) return written;
            dest[written] = *p;
        }
        ++written;
        ++p;
    }
    return written;
}

bool DynString::init(MemoryPool* owner) {
    pool = owner;
    length = 0;
    buffer = takeBlock(pool, 16);
    if (!buffer) {
        capacity = 0;
        return false;
    }
    capacity = 16;
    buffer[0] = 0;
    return true;
}

void DynString::free() {
    if (buffer && capacity != 0) pool->free(buffer);
    buffer = nullptr;
    capacity = 0;
    length = 0;
}


bool DynString::set(const char* text) {
    if (!text) text = "";
    int32_t n = static_cast<int32_t>(std::strlen(text));
    if (!buffer || n >= capacity) {
        // The new text may live inside the old block, so fill the new block before freeing.
        int32_t capacityNew = growCapacity(n);
        char* block = capacityNew > 0 ? takeBlock(pool, capacityNew) : nullptr;
        if (!block) {
            free();
            return false;
        }
        std::memcpy(block, text, static_cast<size_t>(n) + 1);
        if (buffer && capacity != 0) pool->free(buffer);
        buffer = block;
        capacity = capacityNew;
    } else {
        std::memmove(buffer, text, static_cast<size_t>(n) + 1);
    }
    length = n;
    return true;
}

bool DynString::appendBytes(const char* bytes, int32_t n) {
    if (!buffer) length = 0;
    if (!bytes) return true;
    if (n < 0) n = 0;
    // The text ends at its first zero byte.
    if (const void* zero = std::memchr(bytes, 0, static_cast<size_t>(n))) {
        n = static_cast<int32_t>(static_cast<const char*>(zero) - bytes);
    }
    if (static_cast<int64_t>(length) + n >= INT32_MAX / 2) return false;
    int32_t newLength = length + n;
    if (!buffer || newLength >= capacity) {
        int32_t capacityNew = growCapacity(newLength);
        char* block = capacityNew > 0 ? takeBlock(pool, capacityNew) : nullptr;
        if (!block) {
            free();
            return false;
        }
        if (buffer) std::memcpy(block, buffer, static_cast<size_t>(length));
        std::memcpy(block + length, bytes, static_cast<size_t>(n));
        block[newLength] = 0;
        if (buffer && capacity != 0) pool->free(buffer);
        buffer = block;
        capacity = capacityNew;
    } else {
        std::memmove(buffer + length, bytes, static_cast<size_t>(n));
        buffer[newLength] = 0;
    }
    length = newLength;
    return true;
}

bool DynString::append(const char* text) {
    // A null text is an empty one: only the length is refreshed.
    if (!text) {
        length = buffer ? static_cast<int32_t>(std::strlen(buffer)) : 0;
        return true;
    }
    return appendBytes(text, static_cast<int32_t>(std::strlen(text)));
}

bool DynString::appendChar(char c) {
    if (!buffer) length = 0;
    if (!buffer || length + 1 >= capacity) {
        int32_t capacityNew = length < INT32_MAX / 2 ? growCapacity(length + 1) : 0;
        char* block = capacityNew > 0 ? takeBlock(pool, capacityNew) : nullptr;
        if (!block) {
            free();
            return false;
        }
        if (buffer) std::memcpy(block, buffer, static_cast<size_t>(length));
        if (buffer && capacity != 0) pool->free(buffer);
        buffer = block;
        capacity = capacityNew;
    }
    buffer[length] = c;
    buffer[length + 1] = 0;
    // A zero byte ends the text where it stands, so the length does not change.
    if (c != 0) ++length;
    return true;
}

namespace {
// Formats into a new block sized by the growth rule (measuring pass, then writing pass);
// null on exhaustion.
char* formatBlock(MemoryPool* pool, const char* fmt, const FormatArg* args, int32_t& capacity) {
    int32_t n = formatIntoArgs(nullptr, 0, fmt, args);
    capacity = growCapacity(n);
    char* block = capacity > 0 ? takeBlock(pool, capacity) : nullptr;
    if (!block) return nullptr;
    block[0] = 0;
    if (n > 0) formatIntoArgs(block, capacity, fmt, args);
    return block;
}
}  // namespace

bool DynString::formatArgs(const char* fmt, const FormatArg* args) {
    int32_t capacityNew = 0;
    char* block = formatBlock(pool, fmt, args, capacityNew);
    if (!block) {
        free();
        return false;
    }
    if (buffer && capacity != 0) pool->free(buffer);
    buffer = block;
    capacity = capacityNew;
    length = static_cast<int32_t>(std::strlen(buffer));
    return true;
}

bool DynString::appendFormatArgs(const char* fmt, const FormatArg* args) {
    int32_t scratchCapacity = 0;
    char* scratch = formatBlock(pool, fmt, args, scratchCapacity);
    if (!scratch) {
        free();
        return false;
    }
    bool ok = append(scratch);
    pool->free(scratch);
    return ok;
}

void DynString::replaceAll(const char* pattern, const char* replacement) {
    if (!buffer || length == 0 || !pattern || !*pattern) return;
    DynString copy;
    copy.pool = pool;
    if (!copy.set(buffer)) return;
    if (!set("")) {
        copy.free();
        return;
    }
    int32_t patternLength = static_cast<int32_t>(std::strlen(pattern));
    int32_t p = 0;
    bool ok = true;
    while (ok && p <= copy.length - patternLength) {
        if (std::memcmp(copy.buffer + p, pattern, static_cast<size_t>(patternLength)) == 0) {
            ok = append(replacement);
            p += patternLength;
        } else {
            ok = appendBytes(copy.buffer + p, 1);
            ++p;
        }
    }
    if (ok && p < copy.length) append(copy.buffer + p);
    copy.free();
}

void DynString::replaceRange(int32_t first, int32_t last, const char* text) {
    if (!buffer || first < 0 || first > last || last >= length) return;
    DynString copy;
    copy.pool = pool;
    if (!copy.set(buffer)) return;
    bool ok = set("") && appendBytes(copy.buffer, first) && append(text) &&
              append(copy.buffer + last + 1);
    (void)ok;
    copy.free();
}
