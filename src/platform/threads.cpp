// Threads and locks on POSIX threads.

#include "platform/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

// Starts detached or joinable threads from a caller-owned ThreadRecord and wraps the system mutex
// in ThreadLock. Both starters go through startWith, which hands the record itself to threadEntry,
// so the record must outlive the running body. The running flag is raised by the starter and
// lowered by the new thread.
static_assert(sizeof(pthread_mutex_t) <= 64, "the lock's storage holds a system mutex");

namespace {

void* threadEntry(void* argument) {
    ThreadRecord* thread = static_cast<ThreadRecord*>(argument);
    thread->body(thread->user);
    // The release store lets a thread that reads 0 with acquire ordering also see what the body
    // wrote.
    thread->running.store(0, std::memory_order_release);
    return nullptr;
}

bool startWith(ThreadRecord& thread, bool joinable) {
    if (thread.body == nullptr) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes,
                                joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    if (thread.stackSize != 0 &&
        pthread_attr_setstacksize(&attributes, static_cast<size_t>(thread.stackSize)) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    // Set before pthread_create, since a short body may finish at once: a later store of 1 would
    // overwrite its 0 and leave waiters hanging.
    thread.running.store(1, std::memory_order_release);
    thread.joinable = joinable;
    pthread_t id;
    int rc = pthread_create(&id, &attributes, threadEntry, &thread);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        thread.running.store(0, std::memory_order_release);
        thread.joinable = false;
        return false;
    }
    thread.identifier = static_cast<uint64_t>(id);
    return true;
}

pthread_mutex_t* mutexOf(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

}  // namespace

bool threadStart(ThreadRecord& thread) {
    return startWith(thread, false);
}

bool threadStartJoinable(ThreadRecord& thread) {
    return startWith(thread, true);
}

void threadJoin(ThreadRecord& thread) {
    // Makes the call a no-op for a detached thread, a failed start or a second join.
    if (!thread.joinable) return;
    pthread_join(static_cast<pthread_t>(thread.identifier), nullptr);
    thread.joinable = false;
}

ThreadLock::ThreadLock() {
    pthread_mutex_init(new (storage) pthread_mutex_t, nullptr);
}

ThreadLock::~ThreadLock() {
    pthread_mutex_destroy(mutexOf(storage));
}

void ThreadLock::lock() {
    pthread_mutex_lock(mutexOf(storage));
}

void ThreadLock::unlock() {
    pthread_mutex_unlock(mutexOf(storage));
}

int32_t processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the count is unknown, which becomes 1.
    return n < 1 ? 1 : static_cast<int32_t>(n);
}
