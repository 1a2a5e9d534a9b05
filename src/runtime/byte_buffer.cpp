// ByteBuffer growth: a new block of the next power of two, the old bytes copied, the old block
// freed. There is no reallocation in the pool.

#include "runtime/byte_buffer.h"

#include <cstring>

// Keeps a byte array in pool blocks, with growth decided by growCapacity: 15 gives 16, 16 gives
// 32, and from 2^30 on the result is 0. Capacity 0 marks data as borrowed, so it may be read and
// copied but is never freed here. A failed allocation while growing releases the buffer, so its
// old contents are lost as well.
int32_t growCapacity(int32_t n) {
    int64_t c = 2;
    while (c <= n) c *= 2;
    return c > INT32_MAX ? 0 : static_cast<int32_t>(c);
}

void ByteBuffer::init(MemoryPool* owner) {
    data = nullptr;
    pool = owner;
    size = capacity = cursor = 0;
}

bool ByteBuffer::append(const void* bytes, int32_t n) {
    if (n <= 0) return true;
    cursor = 0;
    if (static_cast<int64_t>(size) + n > capacity) {
        // Below this limit growCapacity cannot return 0. With size 10 and capacity 16, adding 6
        // bytes still fits, while adding 7 moves to a block of 32.
        if (static_cast<int64_t>(size) + n > INT32_MAX / 2) return false;
        int32_t newCapacity = growCapacity(size + n);
        uint8_t* block = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(newCapacity)));
        if (!block) {
            release();
            return false;
        }
        if (size > 0) std::memcpy(block, data, static_cast<size_t>(size));
        if (capacity > 0) pool->free(data);
        data = block;
        capacity = newCapacity;
    }
    std::memcpy(data + size, bytes, static_cast<size_t>(n));
    size += n;
    return true;
}

// Drops the old contents and takes exactly n bytes, not rounded up; size stays 0 even though
// capacity is n.
bool ByteBuffer::reset(int32_t n) {
    if (capacity > 0) pool->free(data);
    data = nullptr;
    size = cursor = 0;
    capacity = n > 0 ? n : 0;
    if (n > 0) {
        data = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(n)));
        if (!data) {
            capacity = 0;
            return false;
        }
    }
    return true;
}

bool ByteBuffer::set(const void* bytes, int32_t n) {
    cursor = 0;
    if (n < 0) return false;
    if (n <= capacity) {
        if (n > 0) std::memmove(data, bytes, static_cast<size_t>(n));
        // Writing in place never shrinks the buffer: with size 10, setting 4 bytes replaces the
        // first four and size stays 10.
        if (size < n) size = n;
        return true;
    }
    if (n > INT32_MAX / 2) return false;
    int32_t newCapacity = growCapacity(n);
    uint8_t* block = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(newCapacity)));
    if (!block) {
        release();
        return false;
    }
    // Data that is not owned may hold more bytes than the new block: copy what fits.
    int32_t kept = size < newCapacity ? size : newCapacity;
    if (kept > 0) std::memcpy(block, data, static_cast<size_t>(kept));
    std::memcpy(block, bytes, static_cast<size_t>(n));
    // Freed only after both copies, so the source may lie inside the old block.
    if (capacity > 0) pool->free(data);
    data = block;
    capacity = newCapacity;
    size = n;
    return true;
}

void ByteBuffer::release() {
    if (capacity > 0 && data) pool->free(data);
    data = nullptr;
    size = cursor = capacity = 0;
}
