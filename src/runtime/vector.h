#pragma once
// Vector: a growable array of fixed-size items in one pool block (the lexer's line map, the
// assembler's instruction list). Capacity doubles when full, 0 becoming 2.

#include <cstdint>

#include "runtime/memory_pool.h"

struct Vector {
    uint8_t* data = nullptr;
    int32_t itemSize = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    MemoryPool* pool = nullptr;

    // Prepares an empty vector; capacity > 0 allocates that many items at once.
    bool init(MemoryPool* owner, int32_t size, int32_t initialCapacity = 0);
    bool push(const void* item);
    void* at(int32_t index) const { return data + static_cast<int64_t>(index) * itemSize; }
    template <class T>
    T* item(int32_t index) const {
        return reinterpret_cast<T*>(at(index));
    }
    void clear() { count = 0; }
    void release();
};
