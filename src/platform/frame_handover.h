#pragma once
// The hand-over of rendered frames from the frame thread to the thread that shows them (the
// SDL backend's main thread). Three buffers of surface size: the one the frame thread fills,
// the pending one, and the one being shown. Handing over makes the new frame the pending one,
// so the newest rendered frame always replaces one not yet shown, and a frame drawn just before
// a blocking step (a synchronisation, a publish) is shown rather than an older one.
//
// Shared state: the pending buffer and its flag, guarded by one lock; the filled buffer belongs
// to the frame thread and the shown one to the showing thread between their calls.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class FrameHandover {
public:
    // Buffers of pixels pixels each; drops any frame pending.
    void reset(size_t pixels);
    size_t pixels() const { return buffers[0].size(); }

    // Frame thread: the buffer to draw the next frame into.
    uint32_t* fillBuffer() { return buffers[filling].data(); }
    // Frame thread: makes the filled buffer the pending frame, replacing one not yet taken.
    // True when no frame was pending before (the showing thread may need waking).
    bool handOver();
    // Frame thread: waits until the pending frame has been taken, at most timeoutMicroseconds.
    // True when it was taken (or none was pending).
    bool waitUntilTaken(uint64_t timeoutMicroseconds);

    // Frame thread: the frame handed over last (taken or not), null before the first. Only the
    // frame thread writes buffers, so it may read this one until its next hand-over.
    const uint32_t* newest() const;

    // Showing thread: takes the pending frame, if any; the buffer stays valid until the next
    // take. Null when nothing new was handed over.
    const uint32_t* take();

    // Counts for tests and the presenter: frames handed over, and those replaced unseen.
    uint64_t handedOver() const;
    uint64_t replaced() const;

private:
    std::vector<uint32_t> buffers[3];
    int filling = 0, pending = 1, showing = 2;
    bool fresh = false;  // the pending buffer holds a frame not yet taken
    uint64_t handedCount = 0, replacedCount = 0;
    mutable std::mutex lock;
    std::condition_variable taken;
};
