// The input queue's two sides. Only the message field is atomic: its release store publishes
// the parameters written before it, and its acquire load makes them visible to the reader.

#include "platform/input_queue.h"

bool InputQueue::push(uint32_t message, uint64_t first, uint64_t second) {
    if (message == 0) return false;
    for (Slot& slot : slots) {
        if (slot.message.load(std::memory_order_acquire) != 0) continue;
        slot.first = first;
        slot.second = second;
        slot.message.store(message, std::memory_order_release);
        return true;
    }
    return false;
}

bool InputQueue::take(InputMessage& out) {
    for (Slot& slot : slots) {
        uint32_t message = slot.message.load(std::memory_order_acquire);
        if (message == 0) continue;
        out.message = message;
        out.first = slot.first;
        out.second = slot.second;
        slot.message.store(0, std::memory_order_release);
        return true;
    }
    return false;
}

bool InputQueue::pending() const {
    for (const Slot& slot : slots) {
        if (slot.message.load(std::memory_order_acquire) != 0) return true;
    }
    return false;
}
