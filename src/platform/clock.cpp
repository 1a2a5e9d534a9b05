// The clocks on POSIX: CLOCK_MONOTONIC for frame timing, time() and gmtime_r() for the calendar.

#include "platform/clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

// Reads the monotonic clock for intervals and the system's calendar clock for dates, and puts the
// calling thread to sleep. Both counters share one clock and differ only in unit and width.
// Neither sleep returns early because of a signal.
uint32_t clockMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to 32. Unsigned subtraction survives the wrap: from
    // 4294967290 to 5 gives 11 ms.
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint64_t clockMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

int64_t calendarSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

CalendarTime utcCalendarTime() {
    time_t now = time(nullptr);
    tm fields{};
    gmtime_r(&now, &fields);
    CalendarTime t;
    // tm counts years from 1900 and months from 0.
    t.year = fields.tm_year + 1900;
    t.month = fields.tm_mon + 1;
    t.dayOfMonth = fields.tm_mday;
    t.hour = fields.tm_hour;
    t.minute = fields.tm_min;
    t.second = fields.tm_sec;
    return t;
}

void sleepMilliseconds(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{};
    ts.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps tv_nsec below one second, as
    // nanosleep requires.
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal cuts the sleep short; the rest is slept again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void sleepMicroseconds(uint64_t us) {
    if (us == 0) {
        sched_yield();
        return;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    // nanosleep writes the unslept time back into ts, so a retry sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
