// Vector growth: capacity doubles (0 becomes 2); items move to the new block.

#include "runtime/vector.h"

#include <cstring>

// Stores items as raw bytes in one pool block. init sets the fields and may allocate at once; push
// copies an item in and, when full, first moves everything to a larger block, so pointers from at
// or item do not outlive a growing push.
bool Vector::init(MemoryPool* owner, int32_t size, int32_t initialCapacity) {
    pool = owner;
    itemSize = size;
    count = 0;
    capacity = 0;
    data = nullptr;
    if (initialCapacity <= 0) return true;
    if (static_cast<int64_t>(initialCapacity) * size > INT32_MAX) return false;
    data = static_cast<uint8_t*>(pool->allocate(static_cast<uint32_t>(initialCapacity * size)));
    if (!data) return false;
    capacity = initialCapacity;
    return true;
}

bool Vector::push(const void* item) {
    if (count == capacity) {
        int64_t newCapacity = capacity == 0 ? 2 : static_cast<int64_t>(capacity) * 2;
        if (newCapacity * itemSize > INT32_MAX) return false;
        auto* block = static_cast<uint8_t*>(
            pool->allocate(static_cast<uint32_t>(newCapacity * itemSize)));
        // The old block and the fields are still untouched here, so a failed growth keeps the
        // items.
        if (!block) return false;
        if (count > 0) std::memcpy(block, data, static_cast<size_t>(count) * itemSize);
        if (data) pool->free(data);
        data = block;
        capacity = static_cast<int32_t>(newCapacity);
    }
    std::memcpy(at(count), item, static_cast<size_t>(itemSize));
    ++count;
    return true;
}

void Vector::release() {
    if (data) pool->free(data);
    data = nullptr;
    // The pool and item size stay, so push can start again.
    count = capacity = 0;
}
