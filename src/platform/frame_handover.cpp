// The three-buffer hand-over: index exchanges under one lock, no copy under it.

#include "platform/frame_handover.h"

#include <chrono>
#include <utility>

// Passes whole frames between two threads by exchanging indices instead of copying pixels.
// filling, pending and showing are always a permutation of 0, 1 and 2, so no two roles share a
// buffer. handOver swaps filling with pending and sets fresh; take swaps pending with showing,
// clears fresh and wakes waitUntilTaken.
void FrameHandover::reset(size_t count) {
    std::lock_guard<std::mutex> guard(lock);
    for (std::vector<uint32_t>& b : buffers) b.assign(count, 0);
    fresh = false;
    handedCount = 0;
    replacedCount = 0;
}

bool FrameHandover::handOver() {
    bool wasFresh;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Two hand-overs without a take between them swap the same pair back, so the unseen frame
        // becomes the next one drawn over.
        std::swap(filling, pending);
        wasFresh = fresh;
        fresh = true;
        ++handedCount;
        if (wasFresh) ++replacedCount;
    }
    return !wasFresh;
}

bool FrameHandover::waitUntilTaken(uint64_t timeoutMicroseconds) {
    std::unique_lock<std::mutex> guard(lock);
    return taken.wait_for(guard, std::chrono::microseconds(timeoutMicroseconds),
                          [this] { return !fresh; });
}

const uint32_t* FrameHandover::take() {
    const uint32_t* frame = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        // After a take, pending holds the previously shown frame; swapping again would bring that
        // older picture back.
        if (!fresh) return nullptr;
        std::swap(pending, showing);
        fresh = false;
        frame = buffers[showing].data();
    }
    taken.notify_all();
    return frame;
}

const uint32_t* FrameHandover::newest() const {
    std::lock_guard<std::mutex> guard(lock);
    if (handedCount == 0) return nullptr;
    return buffers[fresh ? pending : showing].data();
}

uint64_t FrameHandover::handedOver() const {
    std::lock_guard<std::mutex> guard(lock);
    return handedCount;
}

uint64_t FrameHandover::replaced() const {
    std::lock_guard<std::mutex> guard(lock);
    return replacedCount;
}
