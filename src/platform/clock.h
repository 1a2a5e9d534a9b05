#pragma once
// The clocks the game reads: a millisecond counter for frame timing, the calendar time in
// seconds and its UTC fields. Safe to call from any thread.

#include <cstdint>

struct CalendarTime {
    int32_t year = 0;
    int32_t month = 0;       // 1 ... 12
    int32_t dayOfMonth = 0;  // 1 ... 31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

// Milliseconds of a monotonic clock; wraps after about 49 days (callers subtract unsigned).
uint32_t clockMilliseconds();
// Microseconds of the same monotonic clock, for the frame clock (does not wrap).
uint64_t clockMicroseconds();
// Seconds since 1970-01-01 00:00 UTC.
int64_t calendarSeconds();
// The current time in UTC.
CalendarTime utcCalendarTime();
// Gives up the processor for ms milliseconds; 0 only yields.
void sleepMilliseconds(uint32_t ms);
// Gives up the processor for us microseconds; 0 only yields.
void sleepMicroseconds(uint64_t us);
