#pragma once
// Threads and locks: the thread starter behind every network thread (the server's accept
// loop, its connection threads and its scoring run) and one lock type for state that several
// threads share. Sleeping and the clocks are in platform/clock.h.

#include <atomic>
#include <cstdint>

// One thread: the body is called with the user value; running is 1 while the body runs.
struct ThreadRecord {
    uint64_t identifier = 0;
    void (*body)(void* user) = nullptr;
    void* user = nullptr;
    std::atomic<int32_t> running{0};
    bool joinable = false;  // set by threadStartJoinable; cleared by threadJoin
    // Bytes of stack the thread gets; 0: the system's default (which follows the process's
    // stack limit, so a thread whose work needs a known depth names it).
    uint32_t stackSize = 0;
};

// Starts a detached system thread running the record's body; false when the system refuses.
// running is set before this returns, so a caller that sees false never waits for it.
bool threadStart(ThreadRecord& thread);
// The same for a thread that threadJoin waits for.
bool threadStartJoinable(ThreadRecord& thread);
void threadJoin(ThreadRecord& thread);

// A mutual-exclusion lock over the system's mutex; not copied.
class ThreadLock {
public:
    ThreadLock();
    ~ThreadLock();
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;
    void lock();
    void unlock();

private:
    alignas(16) unsigned char storage[64];
};

// Holds a lock for a scope.
class LockHold {
public:
    explicit LockHold(ThreadLock& held) : lockRef(held) { lockRef.lock(); }
    ~LockHold() { lockRef.unlock(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    ThreadLock& lockRef;
};

// The number of processors the system offers (at least 1).
int32_t processorCount();
