#pragma once
// ByteBuffer: a growable byte array in a pool block (assembler output, script memory values,
// decoded data). Capacity grows to the smallest power of two greater than the new size.

#include <cstdint>

#include "runtime/memory_pool.h"

struct ByteBuffer {
    uint8_t* data = nullptr;
    MemoryPool* pool = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;  // 0: the data is not owned
    int32_t cursor = 0;    // reset to 0 by every change

    void init(MemoryPool* owner);
    bool append(const void* bytes, int32_t n);
    bool reset(int32_t n);
    bool set(const void* bytes, int32_t n);
    void release();
};

// The smallest power of two strictly greater than n (at least 2); 0 when it does not fit.
int32_t growCapacity(int32_t n);
